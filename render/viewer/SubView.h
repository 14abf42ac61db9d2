#pragma once
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "scene/Color4.h"
#include "spatial/LineSegmentIntersector.h"
#include "viewer/Trackball.h"
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace core {

class IViewer;
class Node;

// Region and overlay options of a sub-view. The region is in the viewer's window pixels with
// the origin at the lower left (the OpenGL convention).
struct SubViewInfo
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool showTitle = false;
    QString title;
    Color4<unsigned char> titleColor{255, 255, 255, 255};
    bool showFrame = true;
    float spareFloat = 1.0f;
    std::int32_t spareInt1 = 0;
    Color4<unsigned char> frameColor{0, 0, 255, 255};
    std::int32_t spareInt2 = 25;
    Color4<unsigned char> backgroundColor{0, 0, 0, 0};
    QString backgroundImage;
};

// A rectangular 3D view of its own drawn over a viewer's scene: its roots, trackball and
// projection, and a 2D overlay (frame, background, title). Copies share one state, so a copy is
// the same sub-view. GUI thread only.
class ZY_RENDER_EXPORT SubView : public ICommon, public IPara
{
public:
    using NodeList = std::vector<std::shared_ptr<Node>>;

    SubView(const SubViewInfo &info, const NodeList &roots);
    // The node becomes the only root, even when it is null.
    SubView(const SubViewInfo &info, const std::shared_ptr<Node> &root);
    SubView(const SubView &other) = default;
    SubView &operator=(const SubView &other) = default;
    ~SubView() override;

    // The overlay, then the roots in the region over a cleared depth buffer. The first call
    // stores the viewer. An empty or zero-height region draws nothing (logged once).
    void render(QPainter *painter, IViewer *viewer);
    // Builds the overlay image when it is stale, then draws it with one glDrawPixels.
    void renderUI(QPainter *painter);
    // Picks at a window point (y up) with the matrices of the last render. Outside the region,
    // or before the first render: false with the hits untouched. Inside: the hits replaced, or
    // emptied with false when nothing is hit.
    bool computeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits);
    // Window matrix times the trackball camera's matrix, under the current GL state.
    Matrix44<float> MVPW();
    // gluProject with the matrices and viewport of the last render: window x, y and depth.
    Point3<float> Projectf(const Point3<float> &point);
    // Both bounds included.
    bool isRegionValid(int x, int y) const;

    void reSize(int x, int y, int width, int height);
    // The overlay is rebuilt at the next render.
    void dirty();
    // Changes reach the overlay only after dirty or reSize.
    SubViewInfo &viewInfo();
    // Copies the record; the overlay stays as it is until dirty.
    void setViewInfo(const SubViewInfo &info);

    const NodeList &getRootNode() const;
    Trackball &getTrackBall();
    IViewer *getViewer() const;
    // x, y, width, height of the last render.
    int *getViewport();

    // Fit the trackball to the node's box, or to the union of the roots' boxes. A box that is
    // empty, or whose diagonal is not finite or below the fit minimum, is logged and changes
    // nothing.
    void resetTrackball(const std::shared_ptr<Node> &node);
    void resetTrackball();
    // Turns the trackball to look from eye toward center; translation and scale stay. Ignored
    // with a log line on a region without height.
    void setLookAt(const Point3<float> &eye, const Point3<float> &center, const Point3<float> &up);
    void setActionMask(int mask);
    void setBlockDoubleClick(bool block);
    bool blockDoubleClick() const;
    // Whether the roots are drawn through a scene render pass; a fresh pass and context either way.
    void setRenderMethod(bool useRenderDrawable);
    void zoomIn(float factor);
    void zoomOut(float factor);

    // Vertical field of view in degrees; exactly 5 selects the orthographic projection.
    float fieldOfView() const;
    void setFieldOfView(float degrees);
    // The clip planes of the last render.
    float nearClip() const;
    float farClip() const;
    // The cached overlay in OpenGL row order; null until the first render.
    const QImage &overlayImage() const;

    // The button forwarders answer false, so a button change reaches every sub-view and the
    // main trackball; the mouse forwarders answer true and end the routing here.
    bool trackBallButtonDown(TrackButton button);
    bool trackBallButtonUp(TrackButton button);
    bool trackBallMouseDown(int x, int y, int button);
    bool trackBallMouseMove(int x, int y);
    bool trackBallMouseUp(int x, int y, int button);
    bool trackBallMouseWheel(int x, int y, float notch);

private:
    struct State;
    void initState(const SubViewInfo &info, const NodeList &roots);
    void buildOverlay();
    void drawRoots(QPainter *painter);
    bool regionDrawable();

    std::shared_ptr<State> d;
};

} // namespace core
