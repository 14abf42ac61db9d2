#pragma once
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/ViewerSetting.h"
#include "renderers/DrawableRender.h"
#include "scene/Color4.h"
#include "spatial/LineSegmentIntersector.h"
#include "viewer/IEventHandler.h"
#include "viewer/IGraphPosition.h"
#include "viewer/Trackball.h"
#include <QString>
#include "mesh/Point3.h"
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QCursor;
class QEvent;
class QGLWidget;
class QMimeData;
class QMouseEvent;
class QPainter;
class QTime;
class QWidget;

namespace core {

class Document;
class GLExtensionManager;
class EventQueue;
class LogStream;
class Node;
class NodeTreeUtil;
class RenderUtil;
class TrackMode;
class Viewport;
struct UIExpandInfo;
struct ViewerOverlayState;
class ViewerPrivateImplement;
struct SnapshotSetting;
struct ViewerFrameState;

// 0: the field of view becomes the perspective one, 1: the orthographic one.
enum ProjectionMode { PM_PERSPECTIVE = 0, PM_ORTHOGRAPHIC = 1 };

// Standard views; the eye the scene is seen from.
enum ViewDirection {
    VIEW_NONE = 0,          // no view step
    VIEW_FIT = 1,           // +z, fitted without rotation
    VIEW_TOP = 2,           // +y
    VIEW_BOTTOM = 3,        // -y
    VIEW_LEFT = 4,          // -x
    VIEW_RIGHT = 5,         // +x
    VIEW_FRONT = 6,         // +z
    VIEW_BACK = 7,          // -z
    VIEW_HOME = 8,          // +z
    VIEW_BACK_UPSIDE = 9,   // -z, upside down
    VIEW_CUSTOM = 10        // the parameters "view_dir" (three numbers) and "view_deg"
};

class IRenderDrawable;
class RenderInfo;
class Renderer;
class SubView;

// The interactive 3D viewer: settings, background and overlay placements. The widget forms
// derive from it and repaint in refreshView.
class ZY_RENDER_EXPORT IViewer : public IPara, public ICommon
{
public:
    enum BackgroundMode { BM_GRADIENT = 1, BM_GRID = 2, BM_IMAGE = 3 };
    // 0: the picture at its pixel size in the lower-right corner; 1: stretched over the view.
    enum ImagePosition { IP_LOWER_RIGHT = 0, IP_STRETCH = 1 };
    // 0: the GL widget viewer; 1: the graphics-view viewer.
    enum ViewerType { VT_GL_WIDGET = 0, VT_GRAPHICS_VIEW = 1, VT_NONE = -1 };
    using GraphPositionMap = std::map<QString, std::shared_ptr<IGraphPosition>>;
    using DropLoadFileFunc = void (*)(const QMimeData *);
    using LeaveEventFunc = void (*)();
    using HomeViewFunc = void (*)(void *);
    using SubViewList = std::vector<std::shared_ptr<SubView>>;
    // Which view a press or wheel step went to (the drag focus of the widget forms).
    enum MouseTarget { kMouseTargetNone = 0, kMouseTargetViewer = 1, kMouseTargetSubView = 2 };

    IViewer();
    // Shows the given document (null: a fresh "Viewer" document).
    explicit IViewer(const std::shared_ptr<Document> &document);
    ~IViewer() override;

    // Type 0: a GL widget viewer without parent, with the action mask and projection mode 1,
    // tagged with the parameter "_ID" (0 for the first viewer of the process). Any other type:
    // null (the graphics-view viewer is not built yet).
    static IViewer *CreateViewer(int type, int actionMask, QWidget *parent = nullptr);
    ViewerType viewerType() const;

    // The viewer's render utility (lights, renderer); never null.
    RenderUtil *getRenderUtil() const;
    // The document's log stream; null without a document.
    LogStream *Log() const;
    // Appends one entry (any length) to the document's log stream and echoes "LOG: <level> <text>".
    void Logf(int level, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    // The scene inspector, made hidden on first use.
    NodeTreeUtil *getNodeTreeUtil();
    // The global cursor position when the viewer has a widget; the mouse is not grabbed.
    void getCursorPosition(int &x, int &y);
    // Adds the node to the document; an empty node changes nothing.
    void addChild(const std::shared_ptr<Node> &node);

    void registerDropLoadFile(DropLoadFileFunc func);
    void registerLeaveEventPointer(LeaveEventFunc func);
    void registerHomeViewPointer(HomeViewFunc func, void *argument);
    // The registered home view, else the fitted view without rotation.
    void callHomeViewPointer();
    bool isDefaultTrackBall() const;
    void setActiveDefaultTrackball(bool active);
    bool isUseTabletDevice() const;
    void setUseTabletDevice(bool use);
    bool getBackFaceCulling() const { return false; }
    void toggleBackFaceCulling(bool) {}
    // Whether the GL context renders directly; false without one.
    virtual bool isDirectRendering();
    // Whether the viewer has a valid GL context.
    virtual bool isValid() const;
    virtual void setCursor(const QCursor &cursor);

    // The live record: writes take effect at the next repaint. Never null.
    ViewerSetting *getSetting();

    void setBackgroundMode(BackgroundMode mode);  // 1..3; other values are ignored
    BackgroundMode getBackgroundMode() const;
    // Both gradient colours; each channel is clamped to 0..1, then truncated to a byte.
    void setClearColor(const Color4<float> &color);
    void setClearColor(int r, int g, int b, float a);
    void setBackImagePath(const QString &path);    // empty is ignored
    const QString &getBackImagePath() const;
    bool backImageNeedsReload() const;
    void setBackImageAlpha(unsigned int alpha);    // clamped to 255
    unsigned int getBackImageAlpha() const;
    void setImageBackColor(const Color4<float> &color);
    const Color4<float> &getImageBackColor() const;
    void setGridNum(unsigned int count);
    unsigned int getGridNum() const;
    void showPanel(bool panel, bool systemPanel);
    void setBackImagePosition(ImagePosition position);
    ImagePosition getBackImagePosition() const;
    // The picture's texture name in this viewer's context; 0 before the first upload.
    unsigned int backImageTexture() const;
    void showAxis(bool visible);
    bool isAxisVisible() const;
    void toggleLighting(bool on);
    void toggleDoubleLighting(bool on);
    void setSelectFaceRendering(bool on);
    bool isSelectFaceRendering() const;
    void setSelectVertRendering(bool on);
    bool isSelectVertRendering() const;
    void setCalcHideNodeBox(bool on);
    bool isCalcHideNodeBox() const;
    // The mode on every visible drawable of the scene, then a repaint. The flag is not used.
    void setAllDrawableDrawMode(DrawMode mode, bool);

    // Renders the view again in tiles over the next frames and saves it as one PNG.
    void saveSnapshot();
    // The snapshot settings, made with their defaults on first use. Never null.
    std::shared_ptr<SnapshotSetting> getSnapshotSetting();

    // The scene this viewer shows; made at construction as "Viewer". Never null.
    Document *getDocument() const;
    // Ignores null; the document gets this viewer.
    void setDocument(const std::shared_ptr<Document> &document);
    // The box the trackball works on: the manipulator node's box (the root's when there is no
    // node), or the document's fixed manipulator box.
    Box3<float> getManipulatorBox() const;

    // The view size in pixels; 0 for a viewer without a widget.
    virtual int width() const;
    virtual int height() const;
    // Makes the viewer's GL context current; nothing for a viewer without one.
    virtual void makeCurrent();
    // Schedules a repaint.
    virtual void update();
    // Set once the viewer's first GL initialisation has finished.
    bool isGLInitialized() const;
    void setGLInitialized(bool initialized);
    // Whether the GL vendor is NVIDIA, as the GL information source tells.
    static bool gIsNvidia();
    // This viewer's extension manager, made and attached on the first call. Never null.
    GLExtensionManager *getExtensionManager();

    // Repaints after a change of the scene.
    virtual void render();
    // The viewer's widget; null for a viewer without one.
    virtual QWidget *asWidget();
    // Fits the camera trackball to the manipulator box: scale = factor / diagonal, translation =
    // -box centre. An empty box or a diagonal that is not finite or below the fit minimum is
    // logged and changes nothing; the box and centre forms below refuse the same way.
    virtual void resetTrackball(float factor, bool reset);
    // The camera trackball's scale and translation.
    float trackballScale() const;
    Point3<float> trackballCenter() const;

    // Overlay placements by lower-cased name; empty pointer when there is none.
    virtual std::shared_ptr<IGraphPosition> findGraphPosition(const QString &name);
    // Null when this viewer keeps no placements.
    virtual GraphPositionMap *graphPositionMap();

    // Expand information: a named plain text shown over the scene in the record's style (names
    // and counts are shown literally, never as markup). The GL widget viewer sends it to the log
    // stream each frame and draws it; no repaint is requested here.
    void showExpandInfo(const QString &name, const QString &text, const UIExpandInfo &info);
    void removeExpandInfo(const QString &name);
    // The mouse cursor of the track mode (null: the arrow); nothing while the parameter
    // "ViewerBlockCursor" is true.
    virtual void setCursorTrack(TrackMode *mode);
    // Frames per second and the last frame's milliseconds, measured while the panel lines show.
    float frameRate() const;
    float lastFrameTime() const;
    // The texts, panel and cursors drawn over the scene; never null.
    ViewerOverlayState *overlayState() const;

    // Event handlers and the event queue. The trackball event handler is held apart from the
    // list and sees every event of a frame first.
    bool addEventHandler(const EventHandlerPtr &handler);
    bool removeEventHandler(const EventHandlerPtr &handler);
    // "_TrackballEH_" only switches the trackball event handler off.
    bool removeEventHandler(const QString &name);
    bool existEventHandler(const EventHandlerPtr &handler) const;
    EventHandlerPtr getEventHandler(const QString &name) const;
    int getEventHandlerCount(bool print = false) const;
    // No copy and no lock: iterate under getEventHandlerListLock() for reading.
    const EventHandlerRegistry::HandlerList &getEventHandlerList() const;
    QReadWriteLock &getEventHandlerListLock() const;
    bool setHandlerPriority(const EventHandlerPtr &handler, IEventHandler::Priority priority);
    IEventHandler *getTrackballEventHandler() const;
    // The look handler of the developer keys, found by its name "_LookEH_"; made switched off.
    EventHandlerPtr getLookHandler() const;
    void enableLookHandler(bool enable);
    EventQueue *getEventQueue() const;
    // Posts a heap event to the viewer's widget, which then owns it; deleted without a widget.
    void addEvent(QEvent *event);
    // Queued straight, then a repaint: addressed by sign (handler id -1) or by handler id.
    void addUserEvent(const QString &sign, int eventCode, const std::shared_ptr<UserData> &data);
    void addUserEvent(int handlerId, int eventCode, const std::shared_ptr<UserData> &data);
    // Activates the widget and posts it a left press at (0, 0), so its press handling takes focus.
    void setFocusUseEvent();
    void addFilterScrollName(const QString &name);
    bool containFilterScrollName(const QString &name) const;
    void clearFilterScrollName();

    // Camera, matrices and standard views. The camera is a fixed eye on +z at the camera
    // distance; the camera trackball moves the scene in front of it. The refreshing queries make
    // the GL context current and read the view with the trackball applied.
    Trackball &getTrackball();
    const Trackball &getTrackball() const;
    Trackball &getLightTrackball();
    TrackMode *getTrackMode() const;
    void dirtyMatrix();
    virtual Point3<float> project(const Point3<float> &p);
    virtual Point3<double> project(const Point3<double> &p);
    virtual Point3<float> unProject(const Point3<float> &p);
    virtual Point3<double> unProject(const Point3<double> &p);
    // Window matrix times camera matrix; its inverse is all zero when singular.
    virtual Matrix44<float> MVPW();
    virtual Matrix44<float> InverseMVPW();
    virtual Matrix44<float> RotationMatrix();
    virtual Matrix44<float> ProjectionMatrix();
    virtual Matrix44<float> ModelMatrix();
    virtual void getCameraManipulatorRotation(Matrix44<float> &matrix);
    virtual void getCameraRotation(Matrix44<float> &matrix);
    std::shared_ptr<Viewport> getViewport() const;
    // Unit direction from the scene towards the eye.
    Point3<float> getViewDir() const;
    // The eye in scene coordinates, from the view as last read.
    Point3<float> getViewPos() const;
    float getCameraDistance() const;
    void setProjectionMode(ProjectionMode mode);
    ProjectionMode getProjectionMode() const;

    // Then posts the view-changed user event (handler 0, code 999). Nothing for VIEW_NONE.
    void setViewDirection(ViewDirection direction);
    void resetTrackball(const Box3<float> &box, bool reset);
    void resetTrackball(const Point3<float> &center, float size, bool reset);
    void setManipulatorBox(const Box3<float> &box, ViewDirection direction);
    void setManipulatorNode(const std::shared_ptr<Node> &node, ViewDirection direction);
    void setManipulatorNode(const std::shared_ptr<Node> &node, bool reset, bool fit);
    // Scale -1 keeps the zoom; the translation stays that of the fit.
    void setLookAt(const Point3<float> &eye, const Point3<float> &center, const Point3<float> &up, float scale);
    void getLookAt(Point3<float> &eye, Point3<float> &center, Point3<float> &up);
    void zoomIn();
    void zoomOut();
    void setActionMask(int mask);
    int getActionMask() const;
    // Held while the action mask changes and while the trackball event handler handles an event.
    std::mutex &getActionMaskMutex();
    void showTrackBall(bool visible);
    bool isTrackBallVisible() const;

    // Picking. Every hit of the segment from the near to the far plane under the widget point
    // (x, y) (origin at the top-left), nearest first: true with hits replaced, false with hits
    // emptied (also for a window without area).
    virtual bool computeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits);
    // The pick-point zoom: the surface point under the pending pick becomes the centre of the
    // view, the trackball zooms by the settings' pick zoom factor and the cursor goes near the
    // middle of the widget. Without a pending pick nothing changes; the event is not used.
    virtual void setTrackballZoomFocus(QMouseEvent *event);
    bool isPickPending() const;
    // The last recorded pick in GL window coordinates (origin at the bottom-left); (0, 0) before any.
    void getPickPoint(int &x, int &y) const;

    // Render pass and its context.
    // The viewer's render context; never null.
    RenderInfo *getRenderInfo();
    // The scene render pass; possibly null.
    std::shared_ptr<IRenderDrawable> getRenderDrawable() const { return m_renderDrawable; }
    void setRenderDrawable(const std::shared_ptr<IRenderDrawable> &renderDrawable);
    // The render pass as a Renderer; null when it is none.
    Renderer *getRenderer() const;

    // Sub-views, drawn over the scene in list order; the viewer shares their ownership.
    void addSubView(const std::shared_ptr<SubView> &subView);
    SubViewList &getSubViewList();
    // Drops every sub-view.
    void removeSubView();
    // Child viewers by index; not owned. Null for an index never set.
    void setChildViewer(unsigned int index, IViewer *viewer);
    IViewer *getChildViewer(unsigned int index) const;
    // A double click in the region of a sub-view that blocks them: the dispatch drops it.
    bool subViewBlocksEvent(QEvent *event) const;

protected:
    friend class ViewerPrivateImplement;
    friend class TrackballEventHandler;

    // One-time GL set-up before the first drawing: GLEW, the vendor strings, GL state, trackball
    // radius and the extension manager. Refused (logged once) without a valid GL context.
    void initGL();
    // Once per viewer: the GL identity parameters and the NVIDIA flag, then projection mode 1.
    void getGLVendor();
    void initExtensionManager();
    void setViewerType(ViewerType type);
    // Hands the new size to the render drawable's buffers.
    void doResize(int width, int height);
    LeaveEventFunc leaveEventPointer() const;
    DropLoadFileFunc dropLoadFilePointer() const;
    // The axis letters and the panel's text objects; once, from initGL.
    void initSystemTexts();
    // Frame steps over the scene: the expand texts from the log stream, the information panel.
    void doShowExpandInfo();
    void displayPanelInfo();
    // The panel, the expand texts and the frame timing, after the scene.
    void drawOverlayArea(const QTime &frameTime);

    // Steps of the frame that the background, light, picking, snapshot, panel, axis and
    // sub-view parts fill in; nothing here.
    virtual void doDrawBackground();
    virtual void drawLight();
    virtual void setLightModel();
    virtual void initLightsStart();
    virtual void initLightsEnd();
    // The drawing's pick hooks: the first, under the trackball transform, changes nothing; the
    // second, after it, zooms on a pending pick with the fixed factor 1.25.
    virtual void doProcessPickPoint1() {}
    virtual void doProcessPickPoint2();
    // After the scene of a frame: collects the tile of a snapshot; after the last one saves it.
    virtual void pasteTile();
    virtual void doSendExpandInfo() {}
    // The expand texts as real-time log entries (both widget forms' doSendExpandInfo).
    void sendExpandTexts();
    virtual void drawArea(QPainter *, const QTime &) {}
    virtual void drawAxis(QPainter *);
    // Each sub-view's render with the painter, in list order.
    virtual void doRenderSubView(QPainter *painter);

    // A left double-click with the pick-point zoom enabled (action mask bit 0x80) records a
    // pending pick at its point; anything else is ignored.
    void doDoubleClickPickPoint(QMouseEvent *event);
    // The surface point under the GL window pixel (x, y), unprojected with the current GL
    // matrices and viewport from the depth buffer; false on background or outside the window.
    bool readPickDepth(int x, int y, Point3<float> &point);
    // The nearest surface along the segment under the GL window pixel (x, y), in the frame of
    // readPickDepth: the frame's translucent depth pass leaves opaque drawables out of the depth
    // buffer.
    bool castPick(int x, int y, Point3<float> &point);

    // Viewport, projection and eye transform for the next frame; writes the near and far planes.
    virtual void setView();
    // The projection of the current snapshot tile, multiplied onto the projection matrix.
    void setTiledView(double fov, float ratio, float aspect, double nearPlane, double farPlane, float distance);
    bool isTakeSnapTile() const;
    void drawGradient();
    void drawBackGrid();
    void drawBackImage();
    // The render utility's three lights applied with the light matrix, and restored.
    void enterLight();
    void leaveLight();
    virtual void createOrthoView(ViewDirection direction);
    void doDrawTrackball();
    virtual void trackBallButtonDown(TrackButton button);
    virtual void trackBallButtonUp(TrackButton button);
    virtual void trackBallMouseDown(int x, int y, int buttons);
    virtual void trackBallMouseUp(int x, int y, int buttons);
    virtual void trackBallMouseMove(int x, int y);
    virtual void trackBallMouseWheel(int x, int y, float notch);

    // The sub-view routing of the widget forms, each ending in this class's own operation when
    // no sub-view takes the event. Picking gets a widget point (y down); the sub-views see it
    // with y up. A press or wheel step sets the drag focus (target, id) that moves and releases
    // follow; a button change reaches every sub-view and the main trackball.
    bool routeComputeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits);
    void routeTrackBallButtonDown(TrackButton button);
    void routeTrackBallButtonUp(TrackButton button);
    void routeTrackBallMouseDown(int &target, int &targetId, int x, int y, int buttons);
    void routeTrackBallMouseMove(int target, int targetId, int x, int y);
    void routeTrackBallMouseUp(int target, int targetId, int x, int y, int buttons);
    void routeTrackBallMouseWheel(int &target, int &targetId, int x, int y, float notch);

    // Repaint request; the widget forms schedule a repaint.
    virtual void refreshView();
    void setTrackballEventHandler(const EventHandlerPtr &handler);
    // The per-frame drain of the event queue, at the start of each paint.
    void eventTraversal();
    // Offers one event to the registered handlers in dispatch order.
    void processEvent(QEvent *event);
    // Every valid handler's decorate, then the viewer's own decorations, after the frame's scene.
    void decorateEventHandlers();
    // The viewer's own decorations, in the scene's model-view; none here.
    virtual void drawDecorations() {}

private:
    const ViewerSetting *setting() const;
    // Clears the pending pick, then centres and zooms on the point under it.
    void zoomOnPickPoint(float factor);
    std::shared_ptr<SubView> subViewAt(int x, int y) const;
    std::shared_ptr<SubView> subViewWithId(int id) const;

    struct PImpl;
    std::shared_ptr<PImpl> m_impl;
    std::shared_ptr<ViewerFrameState> m_frame;
    std::shared_ptr<RenderInfo> m_renderInfo;
    std::shared_ptr<IRenderDrawable> m_renderDrawable;
    mutable std::shared_ptr<ViewerOverlayState> m_overlay;
    SubViewList m_subViews;
    std::map<unsigned int, IViewer *> m_childViewers;
};

// Queues a mouse move at (0, 0) and repaints when it ends, so the handlers run once more.
class ZY_RENDER_EXPORT ScopedRender
{
public:
    explicit ScopedRender(IViewer *viewer = nullptr) : m_viewer(viewer) {}
    ScopedRender(const ScopedRender &) = default;
    ScopedRender &operator=(const ScopedRender &) = default;
    ~ScopedRender();

private:
    IViewer *m_viewer;
};

} // namespace core
