#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "meshproc/MeshDecorateInterface.h"
#include "viewer/Shot.h"
#include <QString>
#include <memory>
#include <vector>

namespace core {

class Mesh;

// One diagnostic overlay for one mesh in a GL widget viewer: normals, dots, edges of a kind,
// box marks, axes, rulers, index labels, quality histograms, camera data or the texture
// layout. startDecorate analyses the mesh once (the lists stay on the mesh as named
// attributes); decorate draws every frame from the mesh and those lists, in whatever model-view
// is current. Copies share their state. GUI thread, with the viewer's GL context current.
class ZY_RENDER_EXPORT DecorateMeshFilter : public MeshDecorateInterface
{
public:
    enum DecorateType {
        ShowFaceNormals = 0,
        ShowVertexNormals = 1,
        ShowVertexDots = 2,
        ShowNonFauxEdges = 3,
        ShowBoundaryEdges = 4,
        ShowNonManifoldEdges = 5,
        ShowNonManifoldVertices = 6,
        ShowCurvatureDirections = 7,
        ShowBoxCorners = 8,
        ShowBoxCornersAbs = 9,
        ShowAxis = 10,
        ShowQuotedBox = 11,
        ShowVertexLabel = 12,
        ShowEdgeLabel = 13,
        ShowVertQualityHistogram = 14,
        ShowFaceQualityHistogram = 15,
        ShowFaceLabel = 16,
        ShowCamera = 17,
        ShowUVTexParam = 18,
        ShowTextureSeams = 19,
    };
    static constexpr int KindCount = 20;
    // Index labels are refused on meshes with this many live vertices or faces.
    static constexpr unsigned LabelVertexLimit = 1000;
    static constexpr unsigned LabelFaceLimit = 2000;

    // The mesh is not owned and must outlive the filter.
    DecorateMeshFilter(DecorateType kind, Mesh *mesh);
    DecorateMeshFilter(const DecorateMeshFilter &other);
    DecorateMeshFilter(DecorateMeshFilter &&other) noexcept;
    DecorateMeshFilter &operator=(const DecorateMeshFilter &other);
    DecorateMeshFilter &operator=(DecorateMeshFilter &&other) noexcept;
    ~DecorateMeshFilter() override;

    DecorateType kind() const;
    Mesh *mesh() const;
    // "error!" and an empty help text for a kind outside 0 ... 19.
    QString decorationName() const;
    QString decorationInfo() const;
    // Whether the mesh has what the kind needs; the label warning goes to message.
    bool isDecorationApplicable(QString &message) const;
    // Why the kind shows nothing on this mesh (empty when it can be shown).
    QString refusal() const;

    // Runs the kind's analysis; false, with a log line, when the kind is not applicable.
    bool startDecorate(ViewerSetting *setting, UGLViewer *viewer) override;
    // Draws the kind; nothing, with a real-time log line, when it cannot be shown.
    void decorate(ViewerSetting *setting, RenderInfo *info) override;
    void setValue(const QString &name, const Shotf &camera);
    Shotf camera() const;

    // Where a ruler from value aVal to bVal with major spacing T puts its marks.
    struct RulerTicks
    {
        std::vector<float> major;     // drawn as points
        std::vector<float> labelled;  // the majors that get a label
        std::vector<float> minor;
        int decimals = 0;
        bool zeroMarked = false;      // the ends lie on both sides of 0
    };
    static RulerTicks rulerTicks(float aVal, float bVal, float spacing);
    // Tick and end-label texts.
    static QString tickLabel(float value, int decimals);
    static QString endLabel(float value, int decimals);

    // The camera text lines of a shot; source 1 mesh, 2 raster, other trackball.
    static QStringList cameraInfoLines(const Shotf &camera, int source);
    // The box edge parallel to the axis (0 x, 1 y, 2 z) that lies farthest from the projected
    // centre in the window; corners numbered by bits (bit 0 max x, bit 1 max y, bit 2 max z).
    static void chooseRulerEdge(const float box[6], const double modelview[16], const double projection[16],
                                const int viewport[4], int axis, Point3<float> &first, Point3<float> &second);

    class PImpl;

private:
    std::shared_ptr<PImpl> d;
};

} // namespace core
