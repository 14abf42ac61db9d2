#pragma once
#include "appconfig/ConfigExport.h"
#include "foundation/UserData.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "scene/Color4.h"
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core {
class Drawable;
class Mesh;
class Node;
} // namespace core

namespace ModelLib {

// A parameter cell that also carries one value; a clone is a plain cell without it.
template <class T>
class DrawableUserData : public UserData
{
public:
    DrawableUserData() = default;
    explicit DrawableUserData(const T &data) : m_data(data) {}
    ~DrawableUserData() override = default;

    const T &data() const { return m_data; }
    void setData(const T &data) { m_data = data; }

private:
    T m_data{};
};

} // namespace ModelLib

namespace design {

enum MorphPointType : int {
    MARGIN = 1,
    BUCCAL_CUSP = 2,
    LINGUAL_CUSP = 3,
    GROVERS = 4,
    FACIAL_OCCLUSAL = 5,
    LINGUAL_OCCLUSAL = 6,
    CUTTING_EDGE = 7,
    UPPER_OCCLUSAL = 8,
    VESTIBULAR = 9,
    MARGIN_CUTLINE = 10,
};

// The types a template carries points of: MARGIN to VESTIBULAR.
constexpr int kFirstMorphType = MARGIN;
constexpr int kLastMorphType = VESTIBULAR;

// "SplineData_" and the type's name; empty outside MARGIN to MARGIN_CUTLINE.
ZY3D_CONFIG_EXPORT QString TemplateDataTypeName(int type);

// The text read as UTF-8 up to its first zero byte.
ZY3D_CONFIG_EXPORT QString mysql_to_utf(const std::string &text);

// The mark of one face in the attribute "_control_sphre_on_face": the face carries the point of
// one type, at (u, v) inside it. The type is kept one above its value, so the zero-filled
// records of a new attribute or of a grown mesh read as unmarked (-1).
struct FeaturePointData
{
    float u = 0.0f;
    float v = 0.0f;

    int type() const { return m_typeCode - 1; }
    void setType(int type) { m_typeCode = type + 1; }
    bool carries(int t) const { return type() == t; }

private:
    int m_typeCode = 0;
};

class ZY3D_CONFIG_EXPORT SplineData
{
public:
    // Where a point lies in a face V0 V1 V2: X = V1 + u (V2 - V1) on the far edge and the point
    // V0 + v (X - V0). Computed and stored as squared length ratios (see TemplateData).
    struct ReconParam
    {
        float u = 0.0f;
        float v = 0.0f;
    };
    using PointList = std::vector<core::Point3<float>>;
    using DrawableList = std::vector<std::shared_ptr<core::Drawable>>;

    explicit SplineData(int type);

    void addSourcePoint(const core::Point3<float> &point) { m_source.push_back(point); }
    void addDrawable(const std::shared_ptr<core::Drawable> &drawable);
    // Empties the source, interpolation, vertex lists and drawables; the projection lists stay.
    void clear();
    void clearDrawable();

    PointList &getSourceList() { return m_source; }
    std::vector<int> &getVertexIndexList() { return m_vertexIndex; }
    PointList &getVertexCoordList() { return m_vertexCoord; }
    std::vector<int> &getProjFaceIndexList() { return m_projFaceIndex; }
    PointList &getProjCoordList() { return m_projCoord; }
    std::vector<ReconParam> &getReconParamList() { return m_recon; }
    PointList &getInterpolationList() { return m_interpolation; }
    const DrawableList &getDrawableList() const { return m_drawables; }
    std::shared_ptr<core::Node> getGeode() const { return m_geode; }

    bool getUseSplinePoint() const { return m_useSplinePoint; }
    void setUseSplinePoint(bool use) { m_useSplinePoint = use; }
    bool getUseDeform() const { return m_useDeform; }
    void setUseDeform(bool use) { m_useDeform = use; }

private:
    PointList m_source;
    std::vector<int> m_vertexIndex;
    PointList m_vertexCoord;
    std::vector<int> m_projFaceIndex;
    PointList m_projCoord;
    std::vector<ReconParam> m_recon;
    PointList m_interpolation;
    DrawableList m_drawables;
    std::shared_ptr<core::Node> m_geode;
    bool m_useSplinePoint = false;
    bool m_useDeform = false;
};

// The morph points of one tooth template, one SplineData per type MARGIN to VESTIBULAR, and its
// placement matrix. Copies share the SplineData objects.
class ZY3D_CONFIG_EXPORT TemplateData
{
public:
    using SplineMap = std::map<MorphPointType, std::shared_ptr<SplineData>>;

    TemplateData();

    std::shared_ptr<SplineData> getSplineData(MorphPointType type) const;
    SplineMap &splineMap() { return m_splines; }
    core::Matrix44<float> &matrix() { return m_matrix; }
    const core::Matrix44<float> &matrix() const { return m_matrix; }

    // ---- control spheres ----
    static core::Color4<float> GetControlSphereColor(int type);
    // Types BUCCAL_CUSP to VESTIBULAR with radius 0.2, then MARGIN with 0.1; the mesh is not used.
    static void CreateControlSphere(TemplateData &data, core::Mesh *mesh,
                                    const std::shared_ptr<core::Node> &node);
    static void CreateControlSphere(TemplateData &data, core::Mesh *mesh,
                                    const std::shared_ptr<core::Node> &node, MorphPointType type,
                                    float radius);
    static void CreateControlSphere(core::Mesh *mesh, const std::shared_ptr<core::Node> &node,
                                    const core::Point3<float> &center, const QString &name,
                                    MorphPointType type, float radius);
    static void CreateControlSphere(core::Mesh *mesh, const std::shared_ptr<core::Node> &node,
                                    const core::Point3<float> &center, MorphPointType type,
                                    float radius);
    // The sphere name is "<type>_<index>" of a source point.
    static void earseSpherePos(TemplateData &data, const QString &name);
    static void updateControlSpherePos(TemplateData &data, const QString &name,
                                       const core::Point3<float> &position);
    // The source points become a copy of the projected points.
    static void UpdateSourceCoord(TemplateData &data);
    static void UpdateSourceCoord(TemplateData &data, MorphPointType type);

    // ---- projection onto the template mesh and the face marks ----
    static const std::string &controlSphereAttributeName();

    static void CalcControlSphereProjectCoord(core::Drawable *drawable, const core::Point3<float> &source,
                                              int &vertexIndex, core::Point3<float> &vertexCoord,
                                              int &faceIndex, core::Point3<float> &projected,
                                              SplineData::ReconParam &param);
    static void CalcControlSphereProjectCoord(TemplateData &data, core::Drawable *drawable);
    static void CalcControlSphereProjectCoord(TemplateData &data, core::Drawable *drawable,
                                              MorphPointType type);
    // Squared ratios: u = |X - V1|^2 / |V2 - V1|^2, v = |P - V0|^2 / |X - V0|^2; (0, 0) when
    // they cannot be determined.
    static void CalcProjectCoordReconParam(core::Drawable *drawable, int faceIndex,
                                           const core::Point3<float> &point,
                                           SplineData::ReconParam &param);
    // Rebuilds from the squared ratios above (their square roots are the plain fractions).
    static void UpdateControlSphereProjectCoord(core::Drawable *drawable, int faceIndex, float u,
                                                float v, core::Point3<float> &out);
    static void UpdateControlSphereProjectCoord(TemplateData &data, core::Drawable *drawable);
    static void UpdateControlSphereProjectCoord(TemplateData &data, core::Drawable *drawable,
                                                MorphPointType type);
    static int CalcControlSphereVertexIndex(core::Mesh *mesh, const core::Point3<float> &point);
    static void CalcControlSphereVertexIndex(TemplateData &data, core::Mesh *mesh);
    static void CalcControlSphereVertexIndex(TemplateData &data, core::Mesh *mesh, MorphPointType type);
    static void UpdateControlSphereVertex(TemplateData &data, core::Drawable *drawable);
    static void UpdateControlSphereVertex(TemplateData &data, core::Drawable *drawable, MorphPointType type);
    static void UpdateControlSphereFaceIndex(TemplateData &data, core::Drawable *drawable);
    static void UpdateControlSphereFaceIndex(TemplateData &data, core::Drawable *drawable,
                                             MorphPointType type);
    static void MarkControlSphereAttribute(TemplateData &data, core::Drawable *drawable,
                                           MorphPointType type);
    static void MarkControlSphereAttribute(TemplateData &data, core::Drawable *drawable, bool reset);
    // Writes <path>.part and renames it over the old file; with nothing to write (not a mesh,
    // no attribute) the old file stays. False when nothing was written.
    static bool WriteControlSphereAttribute(core::Drawable *drawable, const QString &path);
    static void ReadControlSphereAttribute(core::Drawable *drawable, const QString &path);

private:
    SplineMap m_splines;
    core::Matrix44<float> m_matrix;
};

} // namespace design
