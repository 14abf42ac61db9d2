/*
 * Reacts to mouse and key events of a viewer in three ways: moving the rotation centre to a
 * clicked point, giving the drawable under the cursor a focus look, and running debug keys. The
 * two mouse handlers share a pick helper that turns intersections into drawables with world
 * points. The focus look is undone from a record stored on the drawable itself, so the functor
 * that sets it and the one that removes it must be used as a pair. Each handle method returns
 * false even when it has acted.
 */
#include "viewer/ViewerHandlers.h"
#include "foundation/ProgramFolder.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/MaterialData.h"
#include "scene/Node.h"
#include "scene/NodeTreeUtil.h"
#include "viewer/IViewer.h"
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QtDebug>
#include <vector>

namespace core {

namespace {

// One hit of the pick under the cursor, nearest first.
struct HandlerPickHit
{
    std::shared_ptr<Drawable> drawable;
    Point3<float> world;
};

// A hit's local point in world coordinates, through its matrix when it has one.
Point3<float> handlerWorldPoint(const LineSegmentIntersector::Intersection &hit)
{
    const Point3<float> &p = hit.localPoint;
    if (!hit.matrix)
        return p;
    const Matrix44<float> &m = *hit.matrix;
    // Row r of the matrix times (p, 1). A shift by 10 along x takes (1, 2, 3) to (11, 2, 3) with w
    // = 1; the division by w matters only for matrices whose last row is not 0, 0, 0, 1.
    auto row = [&](int r) { return m(r, 0) * p[0] + m(r, 1) * p[1] + m(r, 2) * p[2] + m(r, 3); };
    const float w = row(3);
    return Point3<float>(row(0), row(1), row(2)) / w;
}

std::vector<HandlerPickHit> handlerPickHits(IViewer *viewer, float x, float y)
{
    LineSegmentIntersector::Intersections hits;
    std::vector<HandlerPickHit> out;
    // A failed pick and a pick without hits look the same to callers: an empty list.
    if (!viewer->computeIntersections(x, y, hits))
        return out;
    for (const LineSegmentIntersector::Intersection &hit : hits)
        out.push_back({hit.drawable, handlerWorldPoint(hit)});
    return out;
}

// What the focus look replaces, kept on the drawable until it loses the focus.
class FocusSavedLook : public UserData
{
public:
    MaterialData material;
    bool highlight = false;
    // Tells a parameter that was absent from one that held an empty value, so that restoring can
    // remove it instead of adding one.
    bool hadDirectColor = false;
    QVariant directColor;
};

const char kFocusSavedLookKey[] = "_FocusSavedLook_";
const char kDirectColorKey[] = "_DirectColor_";

// Every node below and including this one becomes visible, hidden ones included.
void lookShowAllNodes(const std::shared_ptr<Node> &node)
{
    if (!node)
        return;
    node->setVisible(true);
    for (int i = 0; i < node->childCount(); ++i)
        lookShowAllNodes(node->getChildNode(i));
}

// The process-wide answer of the marker test, made on first use.
bool gLookFileTested = false;
bool gLookFileExists = false;

} // namespace

// ---- dynamic rotate ----

DynamicRotateHandler::DynamicRotateHandler()
{
    setName(QStringLiteral("DynamicRotateHandler"));
}

bool DynamicRotateHandler::handle(QEvent *event, IViewer *viewer)
{
    if (!valid() || !event || !viewer || event->type() != QEvent::MouseButtonPress)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // The comparison is exact, so Ctrl+Shift with the left button does not count.
    if (mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::ControlModifier)
        return false;
    const std::vector<HandlerPickHit> hits = handlerPickHits(viewer, float(mouse->localPos().x()),
                                                             float(mouse->localPos().y()));
    if (!hits.empty())
        rotateAbout(viewer, hits.front().world);
    return false;
}

void DynamicRotateHandler::rotateAbout(IViewer *viewer, const Point3<float> &point)
{
    // The trackball stores the centre negated. With t = (-1, -2, -3) the centre is (1, 2, 3); a
    // point at (4, 2, 3) is 3 away, and if that reaches kMinCentreShift, t becomes (-4, -2, -3).
    // Smaller shifts leave it unchanged.
    Point3<float> &t = viewer->getTrackball().track.tra;
    if ((-t - point).norm() >= kMinCentreShift)
        t = -point;
}

// ---- focus ----

bool ShouldFocusFunctor::operator()(Drawable *drawable)
{
    return drawable && (drawable->isMesh() || drawable->isTriMesh());
}

void GetFocusFunctor::operator()(Drawable *drawable)
{
    if (!drawable)
        return;
    const Color4<float> colour = drawable->getColor();
    // LostFocusFunctor falls back on these three values when it finds no saved look.
    drawable->addPara(QStringLiteral("R"), colour[0]);
    drawable->addPara(QStringLiteral("G"), colour[1]);
    drawable->addPara(QStringLiteral("B"), colour[2]);
    const std::shared_ptr<DrawableRender> render = drawable->render();
    // The old look must be recorded before setColor and toggleHighLight change it below. For the
    // same reason this functor must not run twice without LostFocusFunctor in between, or the
    // focus look would be saved as the original.
    auto saved = std::make_shared<FocusSavedLook>();
    if (render) {
        saved->material = render->material();
        saved->highlight = render->mode().highlight;
    }
    saved->hadDirectColor = drawable->exist(kDirectColorKey);
    saved->directColor = drawable->value(kDirectColorKey);
    drawable->addPara(kFocusSavedLookKey, saved);
    drawable->setColor(Color4<float>(0.9f, 0.9f, 0.9f, 1.0f));
    if (render) {
        render->toggleHighLight(true, 0.8f, 40.0f);
        render->dirtyRender();
    }
}

void LostFocusFunctor::operator()(Drawable *drawable)
{
    if (!drawable)
        return;
    const auto saved = std::dynamic_pointer_cast<FocusSavedLook>(drawable->valueData(kFocusSavedLookKey));
    const std::shared_ptr<DrawableRender> render = drawable->render();
    if (!saved) {
        // Never given the look by the get-focus functor: the colour it would have kept.
        drawable->setColor(Color4<float>(drawable->value("R").toFloat(), drawable->value("G").toFloat(),
                                         drawable->value("B").toFloat(), 1.0f));
        return;
    }
    if (render) {
        // The whole material goes back in one assignment, which also undoes the highlight factor
        // and shininess if the focus look changed them there.
        render->material() = saved->material;
        render->mode().highlight = saved->highlight;
        render->dirtyRender();
    }
    if (saved->hadDirectColor)
        drawable->addPara(kDirectColorKey, saved->directColor);
    else
        drawable->removePara(kDirectColorKey);
    // Ends the pair, so the next focus records a fresh look. Another call before that would take
    // the R, G, B branch above.
    drawable->removePara(kFocusSavedLookKey);
}

struct FocusHandler::PImpl
{
    // Shared ownership keeps the drawable alive while it has the focus, even if the scene has
    // dropped it.
    std::shared_ptr<Drawable> focused;
    std::shared_ptr<GetFocusFunctor> get = std::make_shared<GetFocusFunctor>();
    std::shared_ptr<LostFocusFunctor> lost = std::make_shared<LostFocusFunctor>();
    std::shared_ptr<ShouldFocusFunctor> should = std::make_shared<ShouldFocusFunctor>();
};

FocusHandler::FocusHandler() : m_impl(std::make_shared<PImpl>()) {}

// Does not touch the current focus: a drawable focused under the old functors will be released by
// the new lost functor. Call loseFocus first if the two do not match. Null functors are accepted,
// but handle then does nothing except warn.
void FocusHandler::setFunctor(const std::shared_ptr<ShouldFocusFunctor> &should,
                              const std::shared_ptr<GetFocusFunctor> &get,
                              const std::shared_ptr<LostFocusFunctor> &lost)
{
    m_impl->should = should;
    m_impl->get = get;
    m_impl->lost = lost;
}

std::shared_ptr<Drawable> FocusHandler::focused() const
{
    return m_impl->focused;
}

void FocusHandler::setFocus(const std::shared_ptr<Drawable> &drawable)
{
    // Moving within the same drawable ends here, which keeps the get functor from running again on
    // its own focus look.
    if (!drawable || drawable == m_impl->focused)
        return;
    // The old drawable gets its look back before the new one is changed, so at most one is focused
    // at a time.
    loseFocus();
    m_impl->focused = drawable;
    if (m_impl->get)
        (*m_impl->get)(drawable.get());
}

void FocusHandler::loseFocus()
{
    if (!m_impl->focused)
        return;
    if (m_impl->lost)
        (*m_impl->lost)(m_impl->focused.get());
    // Released only after the functor has used the raw pointer, since this may be the last
    // reference.
    m_impl->focused.reset();
}

bool FocusHandler::handle(QEvent *event, IViewer *viewer)
{
    if (!event || !viewer || event->type() != QEvent::MouseMove)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Only plain hovering moves the focus; during a drag or with a modifier held, the current
    // focus stays as it is.
    if (mouse->buttons() != Qt::NoButton || mouse->modifiers() != Qt::NoModifier)
        return false;
    if (!m_impl->should || !m_impl->get || !m_impl->lost) {
        qWarning("FocusHandler, Functor is NULL!");
        return false;
    }
    const std::vector<HandlerPickHit> hits = handlerPickHits(viewer, float(mouse->localPos().x()),
                                                             float(mouse->localPos().y()));
    // The nearest hit that the should functor accepts wins. With a refused drawable in front of a
    // mesh, the mesh behind it gets the focus.
    for (const HandlerPickHit &hit : hits) {
        if ((*m_impl->should)(hit.drawable.get())) {
            setFocus(hit.drawable);
            return false;
        }
    }
    loseFocus();
    return false;
}

// ---- look ----

LookHandler::LookHandler()
{
    setName(QStringLiteral("_LookEH_"));
    setRenderCore(nullptr);
}

bool LookHandler::debugKeysBuilt()
{
#if defined(ZY_LOOK_DEBUG_KEYS) && ZY_LOOK_DEBUG_KEYS
    return true;
#else
    return false;
#endif
}

bool LookHandler::debugKeysUnlocked(bool built, const QString &markerPath)
{
    // A release build never looks: a file dropped beside the program must not unlock anything.
    return built && QFileInfo::exists(markerPath);
}

bool LookHandler::handle(QEvent *event, IViewer *viewer)
{
    if (!valid() || !viewer || !event)
        return false;
    // The answer is fixed by the first event of any type that gets here. Adding or removing the
    // marker file later has no effect until the program restarts.
    if (!gLookFileTested) {
        gLookFileTested = true;
        gLookFileExists = debugKeysUnlocked(debugKeysBuilt(), programPath(QStringLiteral("look.debug")));
    }
    if (event->type() != QEvent::KeyRelease)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    // These are bit tests, so Ctrl+Shift together with a further modifier still passes.
    if (!(mods & Qt::ControlModifier) || !(mods & Qt::ShiftModifier) || !gLookFileExists)
        return false;
    runKey(key->key(), viewer);
    return false;
}

// True means that the key matched, not that anything changed: the visible key returns true without
// a document too. The keys are compared in order, so if two settings share a key, the earlier one
// wins. The modifier and marker tests are made in handle, not here.
bool LookHandler::runKey(int key, IViewer *viewer)
{
    if (key == m_inspectorKey) {
        NodeTreeUtil *inspector = viewer->getNodeTreeUtil();
        if (inspector->isVisible()) {
            inspector->hide();
        } else {
            // The tree is rebuilt before each showing, because nothing here updates it while it is
            // hidden.
            inspector->updateTree(viewer);
            inspector->show();
        }
        return true;
    }
    if (key == m_visibleKey) {
        if (Document *doc = viewer->getDocument())
            lookShowAllNodes(doc->rootNode());
        return true;
    }
    if (key == m_handlersKey) {
        viewer->getEventHandlerCount(true);
        return true;
    }
    // Built at each call from the current key members, so a changed key works at once. A further
    // draw mode needs only another pair here.
    const std::pair<int, DrawMode> modes[] = {{m_pointsKey, DMPoints}, {m_hiddenLineKey, DMHidden},
                                              {m_flatKey, DMFlat},     {m_smoothKey, DMSmooth},
                                              {m_flatWireKey, DMFlatWire}};
    for (const auto &entry : modes) {
        if (entry.first != key)
            continue;
        viewer->setAllDrawableDrawMode(entry.second, true);
        return true;
    }
    return false;
}

} // namespace core
