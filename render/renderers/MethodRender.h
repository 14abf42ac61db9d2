#pragma once
#include "foundation/RenderExport.h"
#include "renderers/DrawableRender.h"
#include <GL/gl.h>
#include <QMutex>
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace core {

class Drawable;
class IRenderMethod;
class ReleasedMethods;

// The render objects of the meshes (core::Mesh, the triangle and the index mesh): one back-end
// for the smooth mode, chosen by the render method, and one for the other draw modes. Other
// threads may change the method, the colour mode or the dirty state while the GUI thread draws
// (locks: method, colour, dirty, in this order); nothing here makes a GL call off the GUI thread:
// back-ends are marked stale, and the ones replaced or dropped are freed by the next draw.
class ZY_RENDER_EXPORT MethodRender : public DrawableRender
{
public:
    ~MethodRender() override;

    bool render(RenderInfo *info) override;
    void free() override;
    void dirtyRender() override;
    void setRenderMethod(RenderMethod method) override;
    // Stores the mode and its parameter "ColorMode", then rebuilds, under the colour lock; the
    // same mode does nothing.
    void setColorMode(ColorMode mode) override;

    // Makes the method's back-end without changing the method setting or the colour mode; the
    // one it replaces is freed by the next draw.
    void createRender(const RenderMethod &method);
    bool hasRender() const { return m_method != nullptr; }
    // Every dirtyRender call, also those that reach no back-end.
    int dirtyRenderCount() const { return m_dirtyRenderCount; }

protected:
    MethodRender();

    // A new back-end for the method, bound to the mesh, its hint bits added to the drawer; null
    // keeps the current one.
    virtual std::shared_ptr<IRenderMethod> makeMethod(RenderMethod method, bool created) = 0;
    virtual void clearMethodHints() = 0;
    // The draw modes other than smooth.
    virtual void drawDebug() = 0;
    // Under the dirty lock, once the change reaches the back-ends.
    virtual void dirtyMethods();
    // The method is being chosen or made (before the back-end is).
    virtual void methodChosen(RenderMethod) {}
    // Under the colour lock, before the rebuild.
    virtual void colorModeChanged(ColorMode) {}
    // A frame of a mesh without faces in a mode other than points: logged on every such frame.
    virtual void reportNoFaces();
    // Under the three locks: the smooth back-end, or the debug one for the other modes.
    virtual void drawMethods();
    // Whether the drawable is in a document with a viewer, one that has set up GL if asked.
    bool shownInViewer(bool withGL) const;
    // A mesh split into more than one space says through "__DirtySpaceRender__" (taken off it)
    // how far a change reaches: 1 every space made anew by the next draw (recreate), 2 every
    // space and 3 the local ones, both through the spaces marked dirty (updateDirty, only with a
    // space back-end). The log lines name the kind and the mesh.
    static void ApplySpaceRequest(Drawable *mesh, size_t spaces, const char *kind, const QByteArray &name,
                                  bool hasSpaceMethod, const std::function<void()> &recreate,
                                  const std::function<void()> &updateDirty);
    // The current back-end is given up (freed by the next draw); the next draw makes a new one.
    void dropMethod();
    virtual bool hasMesh() const = 0;
    virtual int meshFaceCount() const = 0;
    virtual bool meshHasVertices() const = 0;
    virtual QString meshName() const = 0;
    // Whether a change of the mesh reaches the back-end now (the mesh is shown somewhere).
    virtual bool dirtyReachesMethod() const = 0;

    std::shared_ptr<IRenderMethod> m_method;

private:
    QMutex m_createMutex;
    QMutex m_colorMutex;
    QMutex m_dirtyMutex;
    int m_faceCount = 0;
    std::unique_ptr<ReleasedMethods> m_released;
    std::atomic<int> m_dirtyRenderCount{0};
};

// The selection overlays: blended over the surface in the colour given, lighting and texturing
// off, no depth writes; faces pulled to the eye, or points of 3 pixels in front of the surface.
// Opens the triangles or points; EndSelectionOverlay closes them and restores the state.
ZY_RENDER_EXPORT void BeginSelectionOverlay(const Color4<float> &color, bool faces);
ZY_RENDER_EXPORT void EndSelectionOverlay();

// The draw modes wire, hidden line, flat and flat with wire through a fill routine taking a
// normal source (0 none, 1 vertex, 2 face) and a colour source; the others draw nothing.
ZY_RENDER_EXPORT void DrawDebugModes(DrawMode mode, const std::function<void(int, int)> &fill);

// A debug method's frame: its points for DMPoints, else the table above over its fill.
template <class Method>
void DrawDebugMethod(Method &method, const RenderMode &mode)
{
    glPushMatrix();
    if (mode.drawMode == DMPoints)
        method.drawPoints(mode.normalMode, mode.colorMode);
    else
        DrawDebugModes(mode.drawMode, [&method](int nm, int cm) { method.drawFill(nm, cm); });
    glPopMatrix();
}

} // namespace core
