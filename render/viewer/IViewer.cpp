/*
 * Implements the base viewer, which ties a document to settings, trackballs, an event queue with
 * its handlers, OpenGL setup and picking. The surface comes from derived classes: the defaults
 * here report no widget, zero size and no valid context, and GL setup and picking refuse to work
 * on those. User events go into the viewer's own queue, Qt events are posted to its widget, and
 * eventTraversal hands the queue to the handler registry. A double-click only records a pixel; a
 * later call turns it into a point, by depth read or by intersection, and moves the trackball
 * there.
 */
#include "viewer/IViewer.h"
#include "meshproc/LogStream.h"
#include "scene/NodeTreeUtil.h"
#include "viewer/UGLViewer.h"
#include "viewer/UGraphicsView.h"
#include "viewer/USceneViewer.h"
#include "viewer/ViewerPrivateImplement.h"
#include "viewer/ViewerGlew.h"
#include "renderers/GLExtensionManager.h"
#include "renderers/DrawableRender.h"
#include "renderers/Renderer.h"
#include "viewer/RenderUtil.h"
#include "scene/Document.h"
#include "scene/GLInfo.h"
#include "scene/Node.h"
#include "scene/Viewport.h"
#include "spatial/IntersectionVisitor.h"
#include "viewer/EventQueue.h"
#include "viewer/Shot.h"
#include "viewer/TrackMode.h"
#include "viewer/TrackballEventHandler.h"
#include "viewer/ViewerFrameState.h"
#include <GL/gl.h>
#include <GL/glu.h>
#include <QApplication>
#include <QCursor>
#include <QGLWidget>
#include <QMouseEvent>
#include <QWidget>
#include <QtGlobal>
#include <cmath>

namespace core {

// Settings, event queue and both trackballs are created by their initializers, so the constructor
// body and the accessors can dereference them without a test.
struct IViewer::PImpl
{
    std::shared_ptr<ViewerSetting> setting = std::make_shared<ViewerSetting>();
    BackgroundMode backgroundMode = BM_GRADIENT;
    unsigned int gridNum = 80;
    QString backImagePath = "";
    unsigned int backImageAlpha = 255;
    Color4<float> imageBackColor{1, 1, 1, 1};
    std::shared_ptr<Document> document;
    bool glInitialized = false;
    std::shared_ptr<GLExtensionManager> extensionManager;
    EventHandlerRegistry handlers;
    std::shared_ptr<EventQueue> eventQueue = std::make_shared<EventQueue>(Y_INCREASING_DOWNWARDS);
    std::shared_ptr<Trackball> trackball = std::make_shared<Trackball>();
    std::shared_ptr<Trackball> lightTrackball = std::make_shared<Trackball>();
    bool trackballVisible = false;
    std::mutex actionMaskMutex;
    ViewerType viewerType = VT_NONE;
    bool glVendorRead = false;
    bool noContextLogged = false;
    bool defaultTrackballActive = true;
    bool useTabletDevice = false;
    RenderUtil *renderUtil = nullptr;
    std::unique_ptr<NodeTreeUtil> nodeTreeUtil;
    DropLoadFileFunc dropLoadFile = nullptr;
    LeaveEventFunc leaveEvent = nullptr;
    HomeViewFunc homeView = nullptr;
    void *homeViewArgument = nullptr;
    // Set by a double-click and cleared when the zoom starts. The two coordinates below are window
    // pixels with y counted from the bottom edge, and they keep their last values after the flag
    // is cleared.
    bool pickPending = false;
    int pickX = 0;
    int pickY = 0;
};

namespace {
// The document's log stream lives in one of its parameters, so it goes with the document.
const char kViewerLogStreamKey[] = "__LogStream__";

// Gives the stream a UserData base so that a document parameter can hold it; Log casts back to
// this class to recognise its own entry.
class LogStreamCell : public UserData
{
public:
    LogStream stream;
};

// Source of the "_ID" parameter, starting at 0. Only CreateViewer draws from it, without a lock,
// so viewers have to be created on one thread.
int gViewerCounter = 0;
} // namespace

IViewer::IViewer() : IViewer(nullptr) {}

IViewer::IViewer(const std::shared_ptr<Document> &document)
    : m_impl(std::make_shared<PImpl>()), m_frame(std::make_shared<ViewerFrameState>())
{
    addPara("EnableDepthPeeling", true);
    addPara("FilterScroll", false);
    // The destructor calls forget with this same pointer, so the two calls have to stay paired.
    m_impl->renderUtil = RenderUtil::instance(this);
    for (Trackball *tb : {m_impl->trackball.get(), m_impl->lightTrackball.get()}) {
        tb->setActionMask(m_impl->setting->actionMask);
        tb->setDefaultMapping();
    }
    // A given document is kept; only a viewer made without one starts a fresh document.
    m_impl->document = document ? document : Document::CreateDocument("Viewer");
    m_impl->document->setViewer(this);
    // The handler receives this viewer while it is still under construction: a virtual call made
    // through the pointer now reaches IViewer's version, not the derived one.
    setTrackballEventHandler(std::make_shared<TrackballEventHandler>(this, m_impl->setting->actionMask));
}

IViewer::~IViewer()
{
    // The tree utility was built on this viewer, so it goes first, while the document and the
    // render utility are still in place.
    m_impl->nodeTreeUtil.reset();
    RenderUtil::forget(this);
    // A document that outlives its viewer must not point back at it.
    if (m_impl->document && m_impl->document->getViewer() == this)
        m_impl->document->setViewer(nullptr);
}

Document *IViewer::getDocument() const
{
    return m_impl->document.get();
}

void IViewer::setDocument(const std::shared_ptr<Document> &document)
{
    // Null is ignored: a viewer can exchange its document but not drop it.
    if (!document)
        return;
    // The old document is detached only while it still names this viewer; another viewer may have
    // taken it over since. Setting the same document again just renews the link.
    if (m_impl->document && m_impl->document != document && m_impl->document->getViewer() == this)
        m_impl->document->setViewer(nullptr);
    m_impl->document = document;
    document->setViewer(this);
}

// Builds one of two concrete viewers with orthographic projection and a running id; any other type
// gives null. For the graphics view the caller receives the scene viewer, not the view that owns
// it. The widget argument is unnamed and has no effect.
IViewer *IViewer::CreateViewer(int type, int actionMask, QWidget *)
{
    if (type == VT_GL_WIDGET) {
        auto *viewer = new UGLViewer();
        viewer->setActionMask(actionMask);
        viewer->setProjectionMode(PM_ORTHOGRAPHIC);
        viewer->update();
        viewer->addPara("_ID", gViewerCounter++);
        return viewer;
    }
    if (type != VT_GRAPHICS_VIEW)
        return nullptr;
    // The view owns the scene viewer and deletes it before its viewport goes.
    auto *view = new UGraphicsView();
    view->setFrameStyle(QFrame::NoFrame);
    auto *gl = new QGLWidget(ViewerPrivateImplement::glFormat(), view, nullptr, Qt::WindowFlags());
    gl->setAutoFillBackground(false);
    gl->setMouseTracking(true);
    // Made current before the scene viewer is built and attached, so that GL calls during those
    // steps have a context.
    gl->makeCurrent();
    auto *scene = new USceneViewer(view);
    view->setSceneViewer(scene);
    view->setViewport(gl);
    // A QGLWidget viewport cannot repaint just a part of itself, so each change redraws the whole
    // view.
    view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view->setScene(scene);
    scene->setProjectionMode(PM_ORTHOGRAPHIC);
    scene->update();
    scene->setActionMask(actionMask);
    scene->addPara("_ID", gViewerCounter++);
    return scene;
}

IViewer::ViewerType IViewer::viewerType() const
{
    return m_impl->viewerType;
}

void IViewer::setViewerType(ViewerType type)
{
    m_impl->viewerType = type;
}

RenderUtil *IViewer::getRenderUtil() const
{
    return m_impl->renderUtil;
}

// Looks the stream up in the current document and creates it on first use, so exchanging the
// document also changes the log. The returned pointer lives inside the cell: fetch it anew rather
// than keeping it past the document.
LogStream *IViewer::Log() const
{
    Document *doc = m_impl->document.get();
    if (!doc)
        return nullptr;
    auto cell = std::dynamic_pointer_cast<LogStreamCell>(doc->valueData(kViewerLogStreamKey));
    if (!cell) {
        cell = std::make_shared<LogStreamCell>();
        doc->addPara(kViewerLogStreamKey, cell);
    }
    return &cell->stream;
}

void IViewer::Logf(int level, const char *format, ...)
{
    LogStream *log = Log();
    if (!log || !format)
        return;
    va_list args;
    va_start(args, format);
    const QByteArray text = LogStream::formatText(format, args);
    va_end(args);
    // The finished text goes in as an argument, not as the format, so a percent sign in it is not
    // expanded again: the text "50%d" is logged just so.
    log->log(level, "%s", text.constData());
}

NodeTreeUtil *IViewer::getNodeTreeUtil()
{
    if (!m_impl->nodeTreeUtil) {
        m_impl->nodeTreeUtil = std::make_unique<NodeTreeUtil>(this, nullptr);
        // Built at the first request and hidden at once, so that merely asking for it opens no
        // window. The viewer keeps ownership.
        m_impl->nodeTreeUtil->hide();
    }
    return m_impl->nodeTreeUtil.get();
}

// Gives screen coordinates, not viewer ones. Without a widget x and y keep the caller's values, so
// they should be initialised before the call.
void IViewer::getCursorPosition(int &x, int &y)
{
    // Read without grabbing: a grab would send every later input to this viewer.
    if (!asWidget())
        return;
    const QPoint pos = QCursor::pos();
    x = pos.x();
    y = pos.y();
}

void IViewer::addChild(const std::shared_ptr<Node> &node)
{
    if (node && m_impl->document)
        m_impl->document->addChild(node);
}

void IViewer::registerDropLoadFile(DropLoadFileFunc func)
{
    m_impl->dropLoadFile = func;
}

void IViewer::registerLeaveEventPointer(LeaveEventFunc func)
{
    m_impl->leaveEvent = func;
}

IViewer::LeaveEventFunc IViewer::leaveEventPointer() const
{
    return m_impl->leaveEvent;
}

IViewer::DropLoadFileFunc IViewer::dropLoadFilePointer() const
{
    return m_impl->dropLoadFile;
}

// A null function brings back the fitted orthographic view. The argument is handed back as it came
// and is not owned, so it must stay valid while the function is registered.
void IViewer::registerHomeViewPointer(HomeViewFunc func, void *argument)
{
    m_impl->homeView = func;
    m_impl->homeViewArgument = argument;
}

void IViewer::callHomeViewPointer()
{
    if (m_impl->homeView)
        m_impl->homeView(m_impl->homeViewArgument);
    else
        createOrthoView(VIEW_FIT);
}

bool IViewer::isDefaultTrackBall() const
{
    return m_impl->defaultTrackballActive;
}

void IViewer::setActiveDefaultTrackball(bool active)
{
    m_impl->defaultTrackballActive = active;
}

bool IViewer::isUseTabletDevice() const
{
    return m_impl->useTabletDevice;
}

void IViewer::setUseTabletDevice(bool use)
{
    m_impl->useTabletDevice = use;
}

bool IViewer::isDirectRendering()
{
    return false;
}

// The base has no context, so initGL stops at its first test unless a derived class answers true.
bool IViewer::isValid() const
{
    return false;
}

void IViewer::setCursor(const QCursor &) {}

// Without a drawable the size is not stored; initGL passes the size current at that time when it
// initialises one.
void IViewer::doResize(int width, int height)
{
    if (m_renderDrawable)
        m_renderDrawable->resize(width, height);
}

// Takes the document's own box in MANIPULATOR_BOX mode, otherwise the bounds of the manipulator
// node, or of the root node when none is set. Neither the document nor the chosen node is tested,
// so both have to exist.
Box3<float> IViewer::getManipulatorBox() const
{
    Document *doc = m_impl->document.get();
    if (doc->manipulatorNodeType() == Document::MANIPULATOR_BOX)
        return doc->manipulatorBoundingBox();
    const std::shared_ptr<Node> node = doc->manipulatorNode() ? doc->manipulatorNode() : doc->rootNode();
    return node->getBoundingBox();
}

// Zero here and in height makes computeIntersections and readPickDepth refuse, so a viewer without
// a surface picks nothing.
int IViewer::width() const
{
    return 0;
}

int IViewer::height() const
{
    return 0;
}

void IViewer::makeCurrent() {}

void IViewer::update()
{
    refreshView();
}

bool IViewer::isGLInitialized() const
{
    return m_impl->glInitialized;
}

void IViewer::setGLInitialized(bool initialized)
{
    m_impl->glInitialized = initialized;
}

namespace {
// Set by the first viewer that reads an NVIDIA vendor; never set back.
bool gViewerVendorIsNvidia = false;

bool vendorIsNvidia(const QString &vendor)
{
    return vendor.contains(QLatin1String("NVIDIA"), Qt::CaseSensitive);
}

QString viewerGLText(GLenum name)
{
    // Null without a current context: never handed to a format.
    const GLubyte *text = glGetString(name);
    return text ? QString::fromLatin1(reinterpret_cast<const char *>(text)) : QString();
}
} // namespace

// The flag answers first, so after one viewer has found the vendor the information source is not
// asked again.
bool IViewer::gIsNvidia()
{
    return gViewerVendorIsNvidia || vendorIsNvidia(GLInfoSource::instance()->vendor());
}

// Sets up the fixed GL state, in an order that matters: context, function pointers, vendor
// strings, extensions, then the drawable. Nothing tests the initialized flag, so another call runs
// the setup again and puts the trackballs' centre and radius back. After a refusal the flag is
// unchanged and the call can be repeated once a context exists.
void IViewer::initGL()
{
    // Without a context every GL call and string below is meaningless: refuse, once logged.
    if (!isValid()) {
        if (!m_impl->noContextLogged) {
            m_impl->noContextLogged = true;
            Logf(0, "No valid GL context: the viewer draws nothing.");
        }
        return;
    }
    makeCurrent();
    if (!viewerGlewInit())
        qDebug("%s, glewInit Fail.", "core::IViewer::initGL");
    getGLVendor();
    glShadeModel(GL_SMOOTH);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Rows read back are packed without padding: 5 RGB pixels take 15 bytes, where the default
    // alignment of 4 would make it 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_DEPTH_TEST);
    // Normals are brought back to unit length after the modelview transform; otherwise the
    // trackball's scale would change the lighting.
    glEnable(GL_NORMALIZE);
    glDisable(GL_LIGHT3);
    const GLfloat white[4] = {1, 1, 1, 1};
    // Light 3 stays off but gets a white diffuse colour, since OpenGL starts every light except
    // light 0 with black.
    glLightfv(GL_LIGHT3, GL_DIFFUSE, white);
    for (Trackball *tb : {m_impl->trackball.get(), m_impl->lightTrackball.get()}) {
        tb->center = Point3<float>(0, 0, 0);
        tb->radius = RenderUtil::gDefaultTrackballRadius;
    }
    initExtensionManager();
    // Comes after the extensions so that the drawable can use them while initialising.
    if (m_renderDrawable)
        m_renderDrawable->initialize(width(), height());
    initSystemTexts();
    // Set last, so isGLInitialized does not answer true during the first setup.
    setGLInitialized(true);
}

// Returns nothing despite its name: it publishes the GL strings as parameters of the viewer. It
// needs a current context, which initGL provides, and it runs once per viewer, so a later context
// does not refresh the values.
void IViewer::getGLVendor()
{
    if (m_impl->glVendorRead)
        return;
    m_impl->glVendorRead = true;
    const std::shared_ptr<GLInfoSource> info = GLInfoSource::instance();
    const QString vendor = info->vendor();
    const QString renderer = info->renderer();
    const QString version = info->version();
    const QString glu = viewerGluVersion();
    const QString glew = viewerGlewVersion();
    addPara("GL_VENDOR", vendor);
    addPara("GL_RENDERER", renderer);
    addPara("GL_VERSION", version);
    addPara("GLU_VERSION", glu);
    addPara("GLEW_VERSION", glew);
    addPara("GL_EXTENSIONS", viewerGLText(GL_EXTENSIONS));
    qDebug("Vendor: %s, Identifer: %s, Type=%d", qUtf8Printable(vendor), qUtf8Printable(renderer),
           int(m_impl->viewerType));
    qDebug("OpenGL: %s, Glu version: %s, Glew version: %s", qUtf8Printable(version), qUtf8Printable(glu),
           qUtf8Printable(glew));
    if (vendorIsNvidia(vendor))
        gViewerVendorIsNvidia = true;
    // Part of the one-time work: a projection mode chosen before the first initGL is replaced
    // here, one chosen afterwards survives further calls.
    setProjectionMode(PM_ORTHOGRAPHIC);
}

void IViewer::initExtensionManager()
{
    GLExtensionManager *manager = getExtensionManager();
    const bool gl14 = manager->ExtensionSupported("GL_VERSION_1_4") != 0;
    const bool gl15 = manager->ExtensionSupported("GL_VERSION_1_5") != 0;
    // GL 1.4 already contains separate blend factors, so the EXT form is tried only when that
    // version is not supported.
    if (gl14)
        manager->LoadExtension("GL_VERSION_1_4");
    else if (manager->ExtensionSupported("GL_EXT_blend_func_separate"))
        manager->LoadCorePromotedExtension("GL_EXT_blend_func_separate");
    if (gl15)
        manager->LoadExtension("GL_VERSION_1_5");
    const bool vbo = LoadExtension("GL_ARB_vertex_buffer_object", manager) != 0;
    addPara("IsSupportVBO", vbo);
    qDebug("Support, GL1.4=%d, GL1.5=%d, ARB_VBO=%d", int(gl14), int(gl15), int(vbo));
}

void IViewer::render()
{
    refreshView();
}

QWidget *IViewer::asWidget()
{
    return nullptr;
}

float IViewer::trackballScale() const
{
    return m_impl->trackball->track.sca;
}

// This is the translation of the current transform, not the trackball's center field, which initGL
// sets to the origin.
Point3<float> IViewer::trackballCenter() const
{
    return m_impl->trackball->track.tra;
}

ViewerSetting *IViewer::getSetting()
{
    return m_impl->setting.get();
}

void IViewer::setBackgroundMode(BackgroundMode mode)
{
    // A value outside the three modes is ignored and the current mode stays.
    if (mode == BM_GRADIENT || mode == BM_GRID || mode == BM_IMAGE)
        m_impl->backgroundMode = mode;
}

IViewer::BackgroundMode IViewer::getBackgroundMode() const
{
    return m_impl->backgroundMode;
}

// Top and bottom get the same colour, so a blend between them is flat. The background mode is not
// touched, so a grid or image mode stays selected.
void IViewer::setClearColor(const Color4<float> &color)
{
    Color4<unsigned char> bytes;
    for (int i = 0; i < 4; ++i) {
        // Clamped first: a channel outside 0..1 would wrap round the byte (NaN counts as 0).
        const float c = color[i] > 1.0f ? 1.0f : (color[i] > 0.0f ? color[i] : 0.0f);
        // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
        bytes[i] = static_cast<unsigned char>(c * 255.0f);
    }
    m_impl->setting->bottomColor = bytes;
    m_impl->setting->topColor = bytes;
    refreshView();
}

// Clearing both flags is what requests a load, so giving the same path again reads the file anew.
// An empty path changes nothing; to stop using the image, choose another background mode.
void IViewer::setBackImagePath(const QString &path)
{
    if (path.isEmpty())
        return;
    m_impl->backImagePath = path;
    m_frame->backImageLoaded = false;
    m_frame->backImageAttempted = false;
}

const QString &IViewer::getBackImagePath() const
{
    return m_impl->backImagePath;
}

// An attempt counts even when it failed, so an unreadable file is not tried again in each frame,
// only after the path is set again.
bool IViewer::backImageNeedsReload() const
{
    return !m_frame->backImageLoaded && !m_frame->backImageAttempted;
}

// The parameter is unsigned, so a negative argument arrives as a huge number and ends up as 255.
void IViewer::setBackImageAlpha(unsigned int alpha)
{
    m_impl->backImageAlpha = alpha > 255u ? 255u : alpha;
}

unsigned int IViewer::getBackImageAlpha() const
{
    return m_impl->backImageAlpha;
}

void IViewer::setImageBackColor(const Color4<float> &color)
{
    m_impl->imageBackColor = color;
}

const Color4<float> &IViewer::getImageBackColor() const
{
    return m_impl->imageBackColor;
}

void IViewer::setGridNum(unsigned int count)
{
    m_impl->gridNum = count;
}

unsigned int IViewer::getGridNum() const
{
    return m_impl->gridNum;
}

void IViewer::showPanel(bool panel, bool systemPanel)
{
    m_impl->setting->panelVisible = panel;
    m_impl->setting->systemPanelVisible = systemPanel;
    refreshView();
}

// The name is lowered before the search, so entries must be stored under lower-case keys to be
// found. An unknown name and a viewer without a map both give an empty pointer.
std::shared_ptr<IGraphPosition> IViewer::findGraphPosition(const QString &name)
{
    GraphPositionMap *map = graphPositionMap();
    if (!map)
        return {};
    auto it = map->find(name.toLower());
    return it == map->end() ? nullptr : it->second;
}

IViewer::GraphPositionMap *IViewer::graphPositionMap()
{
    return nullptr;
}

void IViewer::refreshView() {}

Trackball &IViewer::getTrackball()
{
    return *m_impl->trackball;
}

const Trackball &IViewer::getTrackball() const
{
    return *m_impl->trackball;
}

Trackball &IViewer::getLightTrackball()
{
    return *m_impl->lightTrackball;
}

const ViewerSetting *IViewer::setting() const
{
    return m_impl->setting.get();
}

std::mutex &IViewer::getActionMaskMutex()
{
    return m_impl->actionMaskMutex;
}

void IViewer::showTrackBall(bool visible)
{
    m_impl->trackballVisible = visible;
    update();
}

bool IViewer::isTrackBallVisible() const
{
    return m_impl->trackballVisible;
}

void IViewer::doDrawTrackball()
{
    // Left out while a snapshot tile is taken, so the trackball does not appear in the picture.
    if (m_impl->trackballVisible && !isTakeSnapTile())
        m_impl->trackball->DrawPostApply();
}

bool IViewer::addEventHandler(const EventHandlerPtr &handler)
{
    return m_impl->handlers.addEventHandler(handler);
}

bool IViewer::removeEventHandler(const EventHandlerPtr &handler)
{
    return m_impl->handlers.removeEventHandler(handler);
}

bool IViewer::removeEventHandler(const QString &name)
{
    return m_impl->handlers.removeEventHandler(name);
}

bool IViewer::existEventHandler(const EventHandlerPtr &handler) const
{
    return m_impl->handlers.existEventHandler(handler);
}

EventHandlerPtr IViewer::getEventHandler(const QString &name) const
{
    return m_impl->handlers.getEventHandler(name);
}

int IViewer::getEventHandlerCount(bool print) const
{
    return m_impl->handlers.getEventHandlerCount(print);
}

const EventHandlerRegistry::HandlerList &IViewer::getEventHandlerList() const
{
    return m_impl->handlers.getEventHandlerList();
}

QReadWriteLock &IViewer::getEventHandlerListLock() const
{
    return m_impl->handlers.handlerListLock();
}

bool IViewer::setHandlerPriority(const EventHandlerPtr &handler, IEventHandler::Priority priority)
{
    return m_impl->handlers.setHandlerPriority(handler, priority);
}

// The pointer is borrowed: setting another trackball handler may destroy the object behind it.
// This handler is kept apart, so the handler list does not show it.
IEventHandler *IViewer::getTrackballEventHandler() const
{
    return m_impl->handlers.trackballHandler().get();
}

EventHandlerPtr IViewer::getLookHandler() const
{
    return getEventHandler(QStringLiteral("_LookEH_"));
}

// Acts only on a handler that is registered now; the choice is not remembered for one added later.
void IViewer::enableLookHandler(bool enable)
{
    if (const EventHandlerPtr look = getLookHandler())
        look->setValid(enable);
}

void IViewer::setTrackballEventHandler(const EventHandlerPtr &handler)
{
    m_impl->handlers.setTrackballHandler(handler);
}

EventQueue *IViewer::getEventQueue() const
{
    return m_impl->eventQueue.get();
}

void IViewer::eventTraversal()
{
    m_impl->handlers.eventTraversal(*m_impl->eventQueue, this);
}

// Goes straight to the registered handlers, past the queue and the trackball handler.
void IViewer::processEvent(QEvent *event)
{
    m_impl->handlers.processEvent(event, this);
}

// The handlers draw while the registry's read lock is held, so a decorate must not add or remove
// handlers. The viewer's own decorations follow and are drawn after them.
void IViewer::decorateEventHandlers()
{
    m_impl->handlers.decorate(this);
    drawDecorations();
}

// Takes ownership, so the event must come from new and must not be used after the call: Qt deletes
// a posted event after delivery, and without a widget it is deleted here. Delivery happens later,
// through Qt's event loop.
void IViewer::addEvent(QEvent *event)
{
    if (!event)
        return;
    if (QWidget *widget = asWidget())
        QCoreApplication::postEvent(widget, event);
    else
        delete event;
}

// Meant for receivers that go by the sign: the id is -1, which no handler has, since handler ids
// start at 1. Unlike addEvent this puts the event directly into the viewer's queue, and update
// asks for the frame in which it is drained.
void IViewer::addUserEvent(const QString &sign, int eventCode, const std::shared_ptr<UserData> &data)
{
    auto event = std::make_shared<QUserEvent>(-1, eventCode);
    event->addPara("UserEventData", data);
    event->addPara("UserEventSign", QVariant(sign));
    m_impl->eventQueue->addEvent(event);
    update();
}

// Addresses one handler by its id and therefore carries no sign parameter; a receiver that looks
// for a sign will not find one.
void IViewer::addUserEvent(int handlerId, int eventCode, const std::shared_ptr<UserData> &data)
{
    auto event = std::make_shared<QUserEvent>(handlerId, eventCode);
    event->addPara("UserEventData", data);
    m_impl->eventQueue->addEvent(event);
    update();
}

void IViewer::setFocusUseEvent()
{
    QWidget *widget = asWidget();
    if (!widget)
        return;
    QApplication::setActiveWindow(widget);
    // Posted rather than sent, so the press reaches the widget after this call has returned and
    // the window has been activated.
    addEvent(new QMouseEvent(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton,
                             Qt::NoModifier));
}

void IViewer::addFilterScrollName(const QString &name)
{
    m_impl->handlers.addFilterScrollName(name);
}

bool IViewer::containFilterScrollName(const QString &name) const
{
    return m_impl->handlers.containFilterScrollName(name);
}

void IViewer::clearFilterScrollName()
{
    m_impl->handlers.clearFilterScrollName();
}

// Leaving the scope posts a mouse move without buttons and asks for a redraw, so changes made
// inside the scope become visible. A null viewer makes this a no-op; otherwise the viewer must
// outlive the object.
ScopedRender::~ScopedRender()
{
    if (!m_viewer)
        return;
    m_viewer->addEvent(new QMouseEvent(QEvent::MouseMove, QPointF(0, 0), Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    m_viewer->update();
}

} // namespace core

namespace core {

GLExtensionManager *IViewer::getExtensionManager()
{
    if (!m_impl->extensionManager) {
        m_impl->extensionManager = std::make_shared<GLExtensionManager>();
        m_impl->extensionManager->SetViewer(this);
    }
    return m_impl->extensionManager.get();
}

// Render pass and its context ------------------------------------------------------------------

RenderInfo *IViewer::getRenderInfo()
{
    if (!m_renderInfo) {
        m_renderInfo = std::make_shared<RenderInfo>();
        m_renderInfo->setViewer(this);
    }
    return m_renderInfo.get();
}

// Hands the drawable the viewer's render context, created here if it does not exist yet. It is not
// initialised: initGL does that for a drawable already set, while one set later is left to the
// caller.
void IViewer::setRenderDrawable(const std::shared_ptr<IRenderDrawable> &renderDrawable)
{
    m_renderDrawable = renderDrawable;
    if (m_renderDrawable)
        m_renderDrawable->setRenderInfo(getRenderInfo());
}

// Null when no drawable is set and also when it is not a Renderer, so the result has to be tested.
Renderer *IViewer::getRenderer() const
{
    return dynamic_cast<Renderer *>(m_renderDrawable.get());
}

} // namespace core

namespace core {

// Picking -------------------------------------------------------------------------------------

namespace {
// Action mask bit that enables the pick-point zoom.
constexpr int kPickZoomActionBit = 0x80;
// The zoom of the step after drawing, whatever the settings say.
constexpr float kAfterDrawPickZoom = 1.25f;
} // namespace

// Expects x and y as Qt gives them, with y from the top. On a false return hits is empty, whatever
// it held before.
bool IViewer::computeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits)
{
    hits.clear();
    const int h = height();
    // Without area the window has no segment to unproject.
    if (width() <= 0 || h <= 0)
        return false;
    // OpenGL counts y from the bottom: in a window 600 high, y = 100 becomes 500. Depths 0 and 1
    // below are the near and far ends of the line through that pixel.
    const double wy = double(float(h) - y);
    const Point3<double> start = unProject(Point3<double>(x, wy, 0.0));
    const Point3<double> end = unProject(Point3<double>(x, wy, 1.0));
    if (!start.isFinite() || !end.isFinite())
        return false;
    auto picker = std::make_shared<LineSegmentIntersector>(Intersector::WINDOW, start, end);
    IntersectionVisitor visitor(picker);
    visitor.setTraversalMask(~0u);
    visitor.apply(*this);
    if (!picker->containsIntersections())
        return false;
    hits = picker->intersections();
    return true;
}

bool IViewer::isPickPending() const
{
    return m_impl->pickPending;
}

void IViewer::getPickPoint(int &x, int &y) const
{
    x = m_impl->pickX;
    y = m_impl->pickY;
}

// Records the point and nothing more. It takes both a left double-click and the zoom bit in the
// settings' action mask; setTrackballZoomFocus or doProcessPickPoint2 does the zoom later.
void IViewer::doDoubleClickPickPoint(QMouseEvent *event)
{
    if (!event || event->button() != Qt::LeftButton || !(getSetting()->actionMask & kPickZoomActionBit))
        return;
    m_impl->pickPending = true;
    m_impl->pickX = event->x();
    m_impl->pickY = height() - event->y();
}

// Turns a pixel, counted from the bottom left, into a point by means of its depth. It uses the
// matrices and the depth buffer as they are now, so it gives a sensible result only while both
// still belong to the drawn scene. On false the point may already have been overwritten.
bool IViewer::readPickDepth(int x, int y, Point3<float> &point)
{
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return false;
    makeCurrent();
    GLdouble model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLfloat range[2] = {0.0f, 1.0f};
    glGetFloatv(GL_DEPTH_RANGE, range);
    // Starts at the far end, so a read that returns nothing counts as background.
    GLfloat depth = range[1];
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // An exact comparison is enough: with the default range of 0 to 1 and the default clear value,
    // a pixel nothing was drawn on holds exactly 1.
    if (depth == range[1])
        return false;
    GLdouble px = 0, py = 0, pz = 0;
    if (gluUnProject(x, y, depth, model, projection, viewport, &px, &py, &pz) != GL_TRUE)
        return false;
    point = Point3<float>(float(px), float(py), float(pz));
    return point.isFinite();
}

// Finds the point from the geometry when the depth read gives none. The stored y is turned back to
// count from the top, because computeIntersections flips it itself: at height 600, 500 becomes 100
// and then 500 again.
bool IViewer::castPick(int x, int y, Point3<float> &point)
{
    LineSegmentIntersector::Intersections hits;
    if (!computeIntersections(float(x), float(height() - y), hits))
        return false;
    // There is a first element, because computeIntersections returns true only when the picker
    // holds intersections.
    const LineSegmentIntersector::Intersection &first = *hits.begin();
    const Point3<float> world = first.matrix ? *first.matrix * first.localPoint : first.localPoint;
    // In the frame the depth read unprojects to: the scene under the trackball's transform.
    point = getTrackball().track.Matrix() * world;
    return point.isFinite();
}

void IViewer::zoomOnPickPoint(float factor)
{
    // Cleared before the search, so a double-click on empty background is used up too and not
    // tried again in the next frame.
    m_impl->pickPending = false;
    Point3<float> p;
    // The depth read goes first, and the scene is traversed only when it finds nothing.
    if (!readPickDepth(m_impl->pickX, m_impl->pickY, p) && !castPick(m_impl->pickX, m_impl->pickY, p))
        return;
    Trackball &tb = getTrackball();
    // The translation starts from the transform as it is now, not from the last press.
    tb.last_track = tb.track;
    // Both ways of finding p give it with the trackball's transform applied, so the shift is
    // simply its negative: p = (3, 0, 1) gives (-3, 0, -1).
    tb.Translate(-p);
    tb.Scale(factor);
    // The cursor follows the picked point to the middle of the view: 800 x 600 gives (402, 302),
    // converted to the screen position that QCursor expects.
    if (QWidget *widget = asWidget())
        QCursor::setPos(widget->mapToGlobal(QPoint(width() / 2 + 2, height() / 2 + 2)));
}

void IViewer::setTrackballZoomFocus(QMouseEvent *)
{
    // Only a recorded double-click has a point worth zooming on.
    if (!m_impl->pickPending)
        return;
    // Uses the factor from the settings, whereas doProcessPickPoint2 has a fixed one.
    zoomOnPickPoint(getSetting()->pickZoomFactor);
}

// Both entry points test the same flag and zoomOnPickPoint clears it, so whichever runs first does
// the zoom and one double-click never zooms twice.
void IViewer::doProcessPickPoint2()
{
    if (m_impl->pickPending)
        zoomOnPickPoint(kAfterDrawPickZoom);
}

} // namespace core
