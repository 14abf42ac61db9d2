#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include <QString>

namespace core {

class IViewer;

// Queries and adjustments on one viewer for tools outside it. The viewer is not owned and must
// outlive this object.
class ZY_RENDER_EXPORT ViewerUtil
{
public:
    explicit ViewerUtil(IViewer *viewer) : m_viewer(viewer) {}
    ViewerUtil(const ViewerUtil &) = default;
    ViewerUtil &operator=(const ViewerUtil &) = default;
    ViewerUtil(ViewerUtil &&) = default;
    ViewerUtil &operator=(ViewerUtil &&) = default;

    // The GL identification the viewer recorded at start-up; empty before it has.
    QString getVendor() const;
    QString getRenderer() const;
    QString getOpenGLVersion() const;
    QString getGluVersion() const;
    QString getGlewVersion() const;
    QString getExtensions() const;
    bool isNvidiaVendor() const;
    // "ATI" in the vendor or else "AMD" in the renderer, both case-sensitive.
    bool isAMDVendor() const;
    bool isVBO() const;

    // The trackball translation, which holds the negated centre.
    const Point3<float> &getCenter() const;
    // The current view scale: the trackball's; 1 without a viewer.
    float getScale() const;
    void setCenter(const Point3<float> &center);
    // Values not above 0 are ignored.
    void setScale(float scale);
    void set(const Point3<float> &center, float scale);
    // While set, the graphics-view viewer skips its scene pass.
    void blockViewerRenderScene(bool block);

    // The graphics-view viewer's matrices; any other viewer gives the identity and a debug line.
    Matrix44<float> getModelMatrix() const;
    Matrix44<float> getProjectionMatrix() const;
    Matrix44<float> getTrackballMatrix() const;
    Matrix44<float> getWindowMatrix() const;

    // Replaces the logo overlay "__Logo__" (show false: only removes it), scaled by the factor and
    // anchored at the bottom-right with the given offsets.
    void showLogo(bool show, int x, int y, float scale);

private:
    QString glText(const char *key) const;

    IViewer *m_viewer;
};

} // namespace core
