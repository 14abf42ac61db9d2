/*
 * Keeps a mesh's smooth-mode back-end and decides when it is made, marked stale, drawn and given
 * up. render() makes a missing back-end through setRenderMethod and draws nothing in that call;
 * otherwise it empties the released list and draws under all three locks. setRenderMethod ends in
 * setColorMode, which ends in dirtyRender, so a change nests the locks in the same order as a
 * frame does. The free functions set the fixed-function GL state for selection overlays and for
 * the debug draw modes.
 */
#include "renderers/MethodRender.h"
#include "renderers/RenderMethod.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/DrawableUtil.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <QDebug>
#include <QMutexLocker>

namespace core {

MethodRender::MethodRender() : m_released(std::make_unique<ReleasedMethods>())
{
    m_mode.colorMode = CMPerMesh;
}

MethodRender::~MethodRender()
{
    m_method.reset();
}

void MethodRender::setRenderMethod(RenderMethod method)
{
    // The same method is no change only while a back-end exists; render() passes its own current
    // method to get one after free() or dropMethod().
    if (method == m_mode.renderMethod && m_method)
        return;
    QMutexLocker lock(&m_createMutex);
    DrawableRender::setRenderMethod(method);
    m_released->release(std::move(m_method));
    m_method.reset();
    // Without the parameter this is CMPerMesh, the constructor's value, so for a mesh that never
    // had a colour mode set the setColorMode call below returns at once.
    const ColorMode color = exist("ColorMode") ? ColorMode(valueInt("ColorMode")) : CMPerMesh;
    clearMethodHints();
    methodChosen(method);
    std::shared_ptr<IRenderMethod> made = makeMethod(method, false);
    m_method = made;
    setColorMode(color);
}

// Builds before it gives up the old back-end, so a null result leaves the old one drawing;
// setRenderMethod gives it up first and is then left with none.
void MethodRender::createRender(const RenderMethod &method)
{
    QMutexLocker lock(&m_createMutex);
    methodChosen(method);
    std::shared_ptr<IRenderMethod> made = makeMethod(method, true);
    if (!made)
        return;
    m_released->release(std::move(m_method));
    m_method = std::move(made);
}

void MethodRender::dropMethod()
{
    m_released->release(std::move(m_method));
    m_method.reset();
}

void MethodRender::free()
{
    if (!m_method)
        return;
    m_released->release(std::move(m_method));
    m_method.reset();
    // The base version is called directly: no back-end is left to mark, and the dirty count stays
    // as it was.
    DrawableRender::dirtyRender();
}

bool MethodRender::render(RenderInfo *)
{
    if (m_mode.drawMode == DMNone || !hasMesh())
        return false;
    if (DrawableUtil::IsEnableDirtyRender(m_drawable)) {
        m_faceCount = meshFaceCount();
        if (!meshHasVertices())
            return false;
    }
    // Must come before the locks below: setRenderMethod takes the method lock itself, and a QMutex
    // cannot be locked twice by one thread.
    if (!m_method) {
        setRenderMethod(m_mode.renderMethod);
        return false;
    }
    QMutexLocker create(&m_createMutex);
    QMutexLocker color(&m_colorMutex);
    QMutexLocker dirty(&m_dirtyMutex);
    m_released->freeAll();
    glPushMatrix();
    if (m_faceCount == 0 && m_mode.drawMode != DMPoints)
        reportNoFaces();
    drawMethods();
    glPopMatrix();
    return true;
}

void MethodRender::reportNoFaces()
{
    qDebug("Mesh(%s).Face=0, But DrawMode != DMPoints.", qPrintable(meshName()));
}

void MethodRender::drawMethods()
{
    if (m_mode.drawMode == DMSmooth)
        m_method->draw();
    else
        drawDebug();
}

void MethodRender::dirtyRender()
{
    ++m_dirtyRenderCount;
    if (!m_drawable || !DrawableUtil::IsEnableDirtyRender(m_drawable) || !dirtyReachesMethod())
        return;
    // render() holds this lock while it draws, so a change that gets this far from inside a draw
    // on the same thread would deadlock.
    QMutexLocker lock(&m_dirtyMutex);
    dirtyMethods();
}

void MethodRender::dirtyMethods()
{
    DrawableRender::dirtyRender();
    if (m_method)
        m_method->dirtyRender();
}

bool MethodRender::shownInViewer(bool withGL) const
{
    Document *document = m_drawable ? m_drawable->getDocument() : nullptr;
    IViewer *viewer = document ? document->getViewer() : nullptr;
    return viewer && (!withGL || viewer->isGLInitialized());
}

void MethodRender::ApplySpaceRequest(Drawable *mesh, size_t spaces, const char *kind, const QByteArray &name,
                                     bool hasSpaceMethod, const std::function<void()> &recreate,
                                     const std::function<void()> &updateDirty)
{
    if (spaces <= 1 || !mesh || !mesh->exist("__DirtySpaceRender__"))
        return;
    const int how = mesh->valueInt("__DirtySpaceRender__");
    // Taken off before it is served, so one request acts once; 2 or 3 without a space back-end is
    // used up with no effect.
    mesh->removePara("__DirtySpaceRender__");
    switch (how) {
    case 1:
        qDebug("%s.DirtyRender.Recreate.All=%s", kind, name.constData());
        recreate();
        break;
    case 2:
    case 3:
        if (hasSpaceMethod) {
            qDebug(how == 2 ? "%s.DirtyRender.Update.All=%s" : "%s.DirtyRender.Local=%s", kind, name.constData());
            updateDirty();
        }
        break;
    default:
        break;
    }
}

void BeginSelectionOverlay(const Color4<float> &color, bool faces)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glColor4f(color[0], color[1], color[2], color[3]);
    if (faces) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1, 1);
    } else {
        // Polygon offset does not move points, so the depth range is squeezed instead: a depth of
        // 0.5 is written as 0.4995 and passes in front of the surface.
        glDepthRange(0, 0.999);
        glPointSize(3);
    }
    glPushMatrix();
    glBegin(faces ? GL_TRIANGLES : GL_POINTS);
}

void EndSelectionOverlay()
{
    // glEnd comes first, as matrix and attribute calls are not allowed between glBegin and glEnd.
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

void DrawDebugModes(DrawMode mode, const std::function<void(int, int)> &fill)
{
    switch (mode) {
    case DMWire:
        glPushAttrib(GL_POLYGON_BIT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        fill(1, CMPerVert);
        glPopAttrib();
        break;
    case DMHidden:
        glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT);
        // The first pass fills depth only, pushed back a little, so that the lines of the second
        // pass win on visible edges and fail behind faces.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
        glDisable(GL_LIGHTING);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        fill(0, CMNone);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_LIGHTING);
        // The colour mask is not in the attribute groups pushed above, so no pop would bring it
        // back; left off, the lines and everything after them would be invisible.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPushAttrib(GL_POLYGON_BIT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        fill(1, CMNone);
        glPopAttrib();
        glPopAttrib();
        break;
    case DMFlat:
        fill(2, CMPerVert);
        break;
    case DMFlatWire:
        glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
        fill(2, CMPerVert);
        glDisable(GL_POLYGON_OFFSET_FILL);
        // Lighting may be on, where glColor alone has no effect; colour material lets the 0.3 grey
        // reach the lit wires, whose fill is asked for no colours.
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glColor3f(0.3f, 0.3f, 0.3f);
        glPushAttrib(GL_POLYGON_BIT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        fill(2, CMNone);
        glPopAttrib();
        glPopAttrib();
        break;
    default:
        break;
    }
}

void MethodRender::setColorMode(ColorMode mode)
{
    if (mode == m_mode.colorMode)
        return;
    QMutexLocker lock(&m_colorMutex);
    m_mode.colorMode = mode;
    addPara("ColorMode", int(mode));
    colorModeChanged(mode);
    dirtyRender();
}

} // namespace core
