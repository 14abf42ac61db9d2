/*
 * Draws a drawable through its subclass's render call, wrapped in GL state taken from the render
 * mode and material, and caches the result in a display list when the method asks for one and the
 * drawable is not a mesh. Setters such as setColor change the mode and call dirtyRender, which at
 * most marks the list stale under m_listMutex; draw later deletes the stale list and compiles a
 * new one. The Render_ methods are a second route, in which the caller applies property, actor and
 * mapper state step by step instead of calling draw.
 */
#include "renderers/DrawableRender.h"
#include "foundation/GLUtil.h"
#include "renderers/Renderer.h"
#include "renderers/UGL.h"
#include "scene/Drawable.h"
#include <QOpenGLContext>
#include <GL/gl.h>

namespace core {

// ---------------------------------------------------------------- RenderInfo

struct RenderInfo::Record
{
    QPainter *painter = nullptr;
    IViewer *viewer = nullptr;
    SubView *subView = nullptr;
    int id = -1;
};

RenderInfo::RenderInfo() : d(std::make_shared<Record>()) {}

QPainter *RenderInfo::painter() const { return d->painter; }
IViewer *RenderInfo::viewer() const { return d->viewer; }
SubView *RenderInfo::subView() const { return d->subView; }
int RenderInfo::id() const { return d->id; }
void RenderInfo::setPainter(QPainter *painter) { d->painter = painter; }
void RenderInfo::setId(int id) { d->id = id; }

void RenderInfo::setViewer(IViewer *viewer)
{
    d->viewer = viewer;
    if (viewer)
        d->subView = nullptr;
}

void RenderInfo::setSubView(SubView *subView)
{
    d->subView = subView;
    if (subView)
        d->viewer = nullptr;
}

// As setSubView with a non-null view clears the viewer, a context switched to a sub-view is not
// valid by this test.
bool RenderInfo::isValid() const
{
    return d->id != -1 && d->painter && d->viewer;
}

// ---------------------------------------------------------------- DrawableRender

DrawableRender::DrawableRender()
{
    m_mode.renderMethod = RM_GENERIC;
    m_mode.material.setColor(173.0 / 255.0, 173.0 / 255.0, 173.0 / 255.0);
    m_mode.material.setOpacity(1.0);
}

// The mutex and the list members are left at their defaults, so the copy has no list and starts
// dirty.
DrawableRender::DrawableRender(const DrawableRender &other)
    : IPara(other), m_drawable(other.m_drawable), m_mode(other.m_mode), m_savedDrawMode(other.m_savedDrawMode)
{
}

DrawableRender &DrawableRender::operator=(const DrawableRender &other)
{
    if (this == &other)
        return *this;
    IPara::operator=(other);
    // Must come before m_mode is overwritten, because freeDisplayList looks at the current render
    // method to decide whether to release a list.
    freeDisplayList();
    m_drawable = other.m_drawable;
    m_mode = other.m_mode;
    m_savedDrawMode = other.m_savedDrawMode;
    return *this;
}

DrawableRender::~DrawableRender()
{
    std::unique_lock<std::mutex> lock(m_listMutex);
    // List names are numbers that belong to a context. Deleting one in an unrelated context could
    // remove another object's list of the same number, hence the test.
    if (m_displayListId != -1 && canDeleteList())
        glDeleteLists(GLuint(m_displayListId), 1);
}

void DrawableRender::setDrawable(Drawable *drawable)
{
    m_drawable = drawable;
}

// Callers hold m_listMutex. m_listContext is a QPointer and turns null when the context is
// destroyed, so maker does not dangle.
bool DrawableRender::canDeleteList() const
{
    QOpenGLContext *current = CurrentGLContext();
    QOpenGLContext *maker = m_listContext.data();
    return current && maker && (current == maker || QOpenGLContext::areSharing(current, maker));
}

// The unnamed lock parameter shows that the caller already holds m_listMutex; locking it again
// here would deadlock.
void DrawableRender::releaseList(std::unique_lock<std::mutex> &)
{
    if (m_displayListId == -1)
        return;
    if (canDeleteList()) {
        glDeleteLists(GLuint(m_displayListId), 1);
        m_displayListId = -1;
        m_listStale = false;
    } else if (!m_listContext) {
        // The context is gone and its lists with it.
        m_displayListId = -1;
        m_listStale = false;
    } else {
        m_listStale = true;
    }
}

void DrawableRender::markListStale()
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_renderDirty = true;
    if (m_displayListId != -1)
        m_listStale = true;
}

void DrawableRender::freeDisplayList()
{
    std::unique_lock<std::mutex> lock(m_listMutex);
    m_renderDirty = true;
    // With another render method nothing is released here: setRenderMethod marked the list stale
    // when it left RM_DISPLAYLIST, and draw deletes it.
    if (m_mode.renderMethod == RM_DISPLAYLIST)
        releaseList(lock);
}

int DrawableRender::displayListId() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_displayListId;
}

bool DrawableRender::isRenderDirty() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_renderDirty;
}

// Decides under the lock what has to happen, then draws with the lock released, since a render
// that calls dirtyRender would take the same non-recursive mutex. Without a current context it
// returns early and the drawing stays dirty.
void DrawableRender::draw(RenderInfo *info)
{
    if (!CurrentGLContext())
        return;
    int stale = -1;
    bool compile = false;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        if (m_listStale && m_displayListId != -1) {
            if (canDeleteList()) {
                stale = m_displayListId;
                m_displayListId = -1;
                m_listStale = false;
            } else if (!m_listContext) {
                m_displayListId = -1;
                m_listStale = false;
            }
        }
        m_renderDirty = false;
        compile = m_displayListId == -1;
    }
    const bool mesh = m_drawable && (m_drawable->isMesh() || m_drawable->isTriMesh());
    if (mesh || m_mode.renderMethod != RM_DISPLAYLIST) {
        if (stale != -1)
            glDeleteLists(GLuint(stale), 1);
        doRender(info);
        return;
    }
    int id = -1;
    if (compile) {
        // The new name is taken before the stale one is given back, so the two never meet.
        id = DisplayListIdGenerator::GenId();
        // GL_COMPILE records without drawing; glCallList below does the drawing. The drawable's
        // matrix and the material are recorded with the rest, so a change to either shows only
        // after the list has been marked stale and rebuilt. If no name was obtained, the object is
        // drawn directly and the next draw tries again.
        if (id > 0) {
            glNewList(GLuint(id), GL_COMPILE);
            doRender(info);
            glEndList();
            std::lock_guard<std::mutex> lock(m_listMutex);
            m_displayListId = id;
            m_listContext = CurrentGLContext();
        }
    } else {
        std::lock_guard<std::mutex> lock(m_listMutex);
        id = m_displayListId;
    }
    if (stale != -1)
        glDeleteLists(GLuint(stale), 1);
    if (id > 0)
        glCallList(GLuint(id));
    else
        doRender(info);
}

void DrawableRender::doRender(RenderInfo *info)
{
    startRender();
    startPropertyRender();
    render(info);
    if (m_mode.cullBack || m_mode.cullFront) {
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    endRender();
}

bool DrawableRender::renderSelectedFace()
{
    return false;
}

bool DrawableRender::renderSelectedVert()
{
    return false;
}

void DrawableRender::free()
{
    freeDisplayList();
}

void DrawableRender::startRender()
{
    // endRender pops both stacks in reverse order, so a subclass that overrides one of the two has
    // to keep pushes and pops balanced.
    glPushAttrib(0xFFFFF);
    glPushMatrix();
    if (m_drawable) {
        // Row-major in the drawable, column-major for GL.
        const Matrix44<float> m = m_drawable->matrix().transposed();
        glMultMatrixf(m.V());
    }
}

void DrawableRender::endRender()
{
    glPopMatrix();
    glPopAttrib();
}

// Gives the factor for multiplying colours by opacity in advance, used when glBlendFuncSeparate is
// missing and the framebuffer has alpha bits; otherwise 1. glGetIntegerv executes at once even
// while a list is being compiled, so the list keeps the factor found at that time.
float DrawableRender::opacityFactor() const
{
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    if (!ugl::glBlendFuncSeparate && alphaBits > 0)
        return float(m_mode.material.getOpacity());
    return 1.0f;
}

namespace {
void cullState(const RenderMode &mode)
{
    if (mode.cullBack) {
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    } else if (mode.cullFront) {
        glCullFace(GL_FRONT);
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
}

// Scales red, green and blue by the term's factor and by f but sends alpha as the plain opacity. A
// diffuse component of 0.5 with factor 0.8 and f 0.25 goes out as 0.1.
void materialTerms(const MaterialData &m, float f)
{
    const float alpha = float(m.getOpacity());
    const struct
    {
        GLenum name;
        const Color4<float> &c;
        float factor;
    } terms[] = {{GL_AMBIENT, m.ambientColor(), m.ambientFactor()},
                 {GL_DIFFUSE, m.diffuseColor(), m.diffuseFactor()},
                 {GL_SPECULAR, m.specularColor(), m.specularFactor()}};
    for (const auto &t : terms) {
        const float k = t.factor * f;
        const GLfloat v[4] = {t.c[0] * k, t.c[1] * k, t.c[2] * k, alpha};
        glMaterialfv(GL_FRONT_AND_BACK, t.name, v);
    }
}

// Array enables are client state, which glPushAttrib does not save, so endRender does not bring
// them back.
void clientStatesOff()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
}
} // namespace

void DrawableRender::startPropertyRender()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    const bool mesh = m_drawable && (m_drawable->isMesh() || m_drawable->isTriMesh());
    // Meshes coloured as a whole or per vertex let glColor drive ambient and diffuse, so for them
    // the glColor4f below overrides those two material terms. Specular still comes from
    // materialTerms.
    if (mesh && (m_mode.colorMode == CMPerMesh || m_mode.colorMode == CMPerVert)) {
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    } else {
        glDisable(GL_COLOR_MATERIAL);
    }
    cullState(m_mode);
    const MaterialData &m = m_mode.material;
    materialTerms(m, opacityFactor());
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m.shininess());
    glShadeModel(m_mode.drawMode == DMFlat ? GL_FLAT : GL_SMOOTH);
    m.getColor();
    const Color4<float> &src = m.getSrcColor();
    glColor4f(src[0], src[1], src[2], float(m.getOpacity()));
    if (m_mode.lighting)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    clientStatesOff();
}

void DrawableRender::startPropertyPostRender()
{
    if (m_mode.cullBack || m_mode.cullFront) {
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
}

void DrawableRender::Render_OpenGLProperty(Renderer *)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_COLOR_MATERIAL);
    cullState(m_mode);
    const MaterialData &m = m_mode.material;
    const float f = opacityFactor();
    materialTerms(m, f);
    const GLfloat shininess = m.shininess();
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, &shininess);
    glShadeModel(m_mode.drawMode == DMFlat ? GL_FLAT : GL_SMOOTH);
    const Color4<float> &c = m.getColor();
    glColor4d(double(c[0] * f), double(c[1] * f), double(c[2] * f), m.getOpacity());
    if (m_mode.lighting)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    clientStatesOff();
}

void DrawableRender::Render_PostOpenGLProperty(Renderer *)
{
    startPropertyPostRender();
}

void DrawableRender::Render_OpenGLActor(RenderInfo *info, Renderer *renderer)
{
    if (!m_mode.blend) {
        glDepthMask(GL_TRUE);
    } else {
        GLint renderMode = GL_RENDER;
        glGetIntegerv(GL_RENDER_MODE, &renderMode);
        const bool peeling = renderer && renderer->lastRenderingUsedDepthPeeling;
        // Blended surfaces leave the depth buffer unwritten so that they do not hide what is drawn
        // behind them later. Writing stays on for selection and depth peeling; a null renderer
        // counts as no peeling.
        glDepthMask(renderMode == GL_SELECT || peeling ? GL_TRUE : GL_FALSE);
    }
    render(info);
    if (m_mode.material.getOpacity() != 1.0)
        glDepthMask(GL_TRUE);
}

void DrawableRender::Render_PolyDataMapper(RenderInfo *info, Renderer *)
{
    Render_ScalarsToColorsPainter();
    Render_DisplayListPainter(info);
}

// Chooses which material term follows the current colour. Mode 0 takes the term with the larger
// factor, and diffuse on a tie; 1 takes ambient, 3 takes both, and other values keep diffuse.
void DrawableRender::Render_ScalarsToColorsPainter()
{
    glDisable(GL_COLOR_MATERIAL);
    if (!m_mode.colorMaterial)
        return;
    const MaterialData &m = m_mode.material;
    GLenum tracked = GL_DIFFUSE;
    switch (m.colorMaterialMode()) {
    case 0:
        tracked = m.ambientFactor() > m.diffuseFactor() ? GL_AMBIENT : GL_DIFFUSE;
        break;
    case 1:
        tracked = GL_AMBIENT;
        break;
    case 3:
        tracked = GL_AMBIENT_AND_DIFFUSE;
        break;
    default:
        break;
    }
    glColorMaterial(GL_FRONT_AND_BACK, tracked);
    glEnable(GL_COLOR_MATERIAL);
}

// Calls render directly; the cached list used by draw plays no part here.
void DrawableRender::Render_DisplayListPainter(RenderInfo *info)
{
    render(info);
}

void DrawableRender::setColorMode(ColorMode mode)
{
    m_mode.colorMode = mode;
    dirtyRender();
}

void DrawableRender::dirtyRender()
{
    if (m_mode.renderMethod == RM_DISPLAYLIST) {
        markListStale();
        return;
    }
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_renderDirty = true;
}

void DrawableRender::setRenderMethod(RenderMethod method)
{
    // Compared before the assignment, since the old method decides whether a list may be left
    // behind. The next draw that can delete it does so whatever the new method is.
    if (m_mode.renderMethod == RM_DISPLAYLIST && method != RM_DISPLAYLIST)
        markListStale();
    m_mode.renderMethod = method;
}

void DrawableRender::setColor(const Color4<float> &color)
{
    m_mode.material.setColor(color[0], color[1], color[2]);
    m_mode.material.setOpacity(color[3]);
    dirtyRender();
}

void DrawableRender::setDrawMode(DrawMode mode)
{
    if (mode == m_mode.drawMode)
        return;
    m_mode.drawMode = mode;
    dirtyRender();
}

void DrawableRender::setMaterial(const MaterialData &material)
{
    m_mode.material = material;
    dirtyRender();
}

void DrawableRender::setTextureMode(TextureMode mode)
{
    m_mode.textureMode = mode;
    dirtyRender();
}

void DrawableRender::toggleBlend(bool blend)
{
    if (blend == m_mode.blend)
        return;
    m_mode.blend = blend;
    dirtyRender();
}

void DrawableRender::togglePartiallyTransparent(bool partially)
{
    m_mode.partiallyTransparent = partially;
    dirtyRender();
}

void DrawableRender::toggleShadeMode(bool smooth)
{
    m_mode.drawMode = smooth ? DMSmooth : DMFlat;
    dirtyRender();
}

void DrawableRender::toggleHighLight(bool on, float specularFactor, float shininess)
{
    m_mode.highlight = on;
    if (on) {
        m_mode.material.setSpecularFactor(specularFactor);
        m_mode.material.setShininess(shininess);
    } else {
        // A zero factor makes the specular term black in materialTerms; the last shininess is
        // kept.
        m_mode.material.setSpecularFactor(0.0f);
    }
    dirtyRender();
}

void DrawableRender::disableRender()
{
    // A second call must not overwrite m_savedDrawMode with DMNone, or enableRender would have no
    // mode to return to: DMWire, hidden twice, comes back as DMWire.
    if (m_mode.drawMode == DMNone)
        return;
    m_savedDrawMode = m_mode.drawMode;
    m_mode.drawMode = DMNone;
}

void DrawableRender::enableRender()
{
    if (m_mode.drawMode == DMNone)
        m_mode.drawMode = m_savedDrawMode;
}

} // namespace core
