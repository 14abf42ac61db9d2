// Ties the morph points of a template to the faces of its mesh: projection, face marks and the
// side file that keeps the marks.
#include "dental/MeshKinds.h"
#include "dental/MeshProjector.h"
#include "dental/TemplateData.h"
#include "foundation/XMLBase.h"
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace design {

namespace {

using P3 = core::Point3<float>;
using MarkHandle = core::Mesh::PerFaceAttributeHandle<FeaturePointData>;

// The key by which the helpers below find the marks in a mesh; controlSphereAttributeName() hands
// out the same string.
const std::string kControlSphereAttribute = "_control_sphre_on_face";

bool hasMarks(core::Mesh &mesh)
{
    return core::MeshAllocator::HasPerFaceAttribute(mesh, kControlSphereAttribute);
}

// Needs the attribute to exist: callers have checked it through hasMarks() or markedMeshOf().
MarkHandle marksOf(core::Mesh &mesh)
{
    return core::MeshAllocator::FindPerFaceAttribute<FeaturePointData>(mesh, kControlSphereAttribute);
}

// An attribute that is already there is returned with its marks, so calling this again loses
// nothing. To start from an empty one, delete it first, as ReadControlSphereAttribute() does.
MarkHandle addMarks(core::Mesh &mesh)
{
    if (hasMarks(mesh))
        return marksOf(mesh);
    return core::MeshAllocator::AddPerFaceAttribute<FeaturePointData>(mesh, kControlSphereAttribute);
}

// The mesh of a type's rebuild, when it carries the face marks; a missing attribute is logged.
core::Mesh *markedMeshOf(const SplineData *spline, core::Drawable *drawable, const char *where)
{
    core::Mesh *mesh = core::editableMeshOf(drawable);
    if (!spline || !mesh)
        return nullptr;
    if (!hasMarks(*mesh)) {
        qDebug("%s, face attribute \"%s\" is missing", where, kControlSphereAttribute.c_str());
        return nullptr;
    }
    return mesh;
}

// Tests the length of the face vector as well as the mesh's count, since the index goes straight
// into that vector. A negative index, used for "no face", is refused too.
bool isFaceOf(core::Mesh &mesh, int face)
{
    return face >= 0 && face < mesh.numFace() && size_t(face) < mesh.face.size();
}

// The face's corners in their order.
void cornersOf(core::Mesh &mesh, int face, P3 &v0, P3 &v1, P3 &v2)
{
    const core::TFace &f = mesh.face[size_t(face)];
    v0 = f.P(0);
    v1 = f.P(1);
    v2 = f.P(2);
}

// Where the line through p and a meets the line through b and c; false when either line is
// degenerate, they are parallel, or they pass each other (coplanar lines meet).
bool meetOfLines(const P3 &p, const P3 &a, const P3 &b, const P3 &c, P3 &out)
{
    // Solves for the closest points of the two lines. With p (1,1,0), a (0,0,0), b (4,0,0) and c
    // (0,4,0): aa = 2, bb = 0, cc = 32, dd = 2, ee = 16, so t = -1 and s = 0.5, and both lines
    // give (2,2,0).
    const P3 d1 = a - p, d2 = c - b, w = p - b;
    const double aa = d1.dot(d1), bb = d1.dot(d2), cc = d2.dot(d2);
    if (aa <= 0.0 || cc <= 0.0)
        return false;
    const double cosine = bb / std::sqrt(aa * cc);
    // Comparing the cosine makes the parallel test independent of the lengths. It also keeps
    // denom, which is aa * cc * (1 - cosine²), away from zero in the divisions below.
    if (std::fabs(std::fabs(cosine) - 1.0) <= 1e-6)
        return false;
    const double dd = d1.dot(w), ee = d2.dot(w);
    const double denom = aa * cc - bb * bb;
    const double t = (bb * ee - cc * dd) / denom;
    const double s = (aa * ee - bb * dd) / denom;
    const P3 onFirst = p + d1 * float(t), onSecond = b + d2 * float(s);
    // The allowed gap grows with the longer direction and does not fall below 1e-4: for lengths
    // 0.5 and 20 the two points must be less than 0.002 apart.
    const double scale = std::max({1.0, std::sqrt(aa), std::sqrt(cc)});
    if ((onFirst - onSecond).norm() >= 1e-4 * scale)
        return false;
    // The point on the second line is the one returned, so the result lies on the line through b
    // and c even when the two differ slightly.
    out = onSecond;
    return true;
}

// Index (in the mesh) of the face corner nearest to the point; the earlier one on a tie.
int nearestCornerOf(core::Mesh &mesh, int face, const P3 &point, P3 &position)
{
    const core::TFace &f = mesh.face[size_t(face)];
    int best = 0;
    float bestDistance = (f.P(0) - point).norm();
    for (int j = 1; j < 3; ++j) {
        const float d = (f.P(j) - point).norm();
        if (d < bestDistance) {
            bestDistance = d;
            best = j;
        }
    }
    position = f.P(best);
    return int(f.V(best)->Index());
}

template <class Step>
void forEachMorphType(Step step)
{
    for (int t = kFirstMorphType; t <= kLastMorphType; ++t)
        step(MorphPointType(t));
}

// Writes the document to path: UTF-8, indent 4; false on any write error.
class SideFileWriter : public XMLBase
{
public:
    bool writeDocumentTo(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream out(&file);
        out.setCodec("UTF-8");
        m_document.save(out, 4);
        // The stream holds text back, so it is flushed before its status is read, and the file is
        // flushed after it. The outcome is kept in ok before close(), which can fail on its own
        // and is checked in the last line.
        out.flush();
        const bool ok = out.status() == QTextStream::Ok && file.flush();
        file.close();
        return ok && file.error() == QFileDevice::NoError;
    }
};

} // namespace

const std::string &TemplateData::controlSphereAttributeName()
{
    return kControlSphereAttribute;
}

// Projects one source point onto an editable mesh. The outputs are written once a valid face is
// found and stay as they were otherwise, so a caller presets faceIndex to -1 to recognise a miss.
void TemplateData::CalcControlSphereProjectCoord(core::Drawable *drawable, const P3 &source,
                                                 int &vertexIndex, P3 &vertexCoord, int &faceIndex,
                                                 P3 &projected, SplineData::ReconParam &param)
{
    core::Mesh *mesh = core::editableMeshOf(drawable);
    if (!mesh)
        return;
    core::MeshProjector projector(mesh);
    P3 foot;
    const int face = projector.project(source, foot);
    if (!isFaceOf(*mesh, face))
        return;
    faceIndex = face;
    projected = foot;
    CalcProjectCoordReconParam(mesh, face, foot, param);
    // The corner is the one nearest to the projected point, not to the source, which may lie off
    // the surface.
    vertexIndex = nearestCornerOf(*mesh, face, foot, vertexCoord);
}

void TemplateData::CalcControlSphereProjectCoord(TemplateData &data, core::Drawable *drawable)
{
    forEachMorphType([&](MorphPointType t) { CalcControlSphereProjectCoord(data, drawable, t); });
}

void TemplateData::CalcControlSphereProjectCoord(TemplateData &data, core::Drawable *drawable,
                                                 MorphPointType type)
{
    const auto spline = data.getSplineData(type);
    if (!spline)
        return;
    // A type without source points keeps its present lists, such as those
    // UpdateControlSphereFaceIndex() took from the marks; clearing them first would lose these.
    if (spline->getSourceList().empty()) {
        qDebug("%s, no source points of type %d", "design::TemplateData::CalcControlSphereProjectCoord",
               int(type));
        return;
    }
    spline->getVertexIndexList().clear();
    spline->getVertexCoordList().clear();
    spline->getProjFaceIndexList().clear();
    spline->getProjCoordList().clear();
    spline->getReconParamList().clear();
    for (const P3 &source : spline->getSourceList()) {
        int vertex = -1, face = -1;
        P3 vertexCoord, projected;
        SplineData::ReconParam param;
        CalcControlSphereProjectCoord(drawable, source, vertex, vertexCoord, face, projected, param);
        // The five lists run in parallel: entry i of each belongs to the same point. A miss is
        // left out of all five, so positions may shift against the source list: when the second of
        // three sources misses, entry 1 belongs to the third source.
        if (face < 0)
            continue;
        spline->getVertexIndexList().push_back(vertex);
        spline->getVertexCoordList().push_back(vertexCoord);
        spline->getProjFaceIndexList().push_back(face);
        spline->getProjCoordList().push_back(projected);
        spline->getReconParamList().push_back(param);
    }
}

// Describes a point of a face by two ratios that survive a change of the face's shape. The line
// from corner v0 through the point meets the opposite edge at x; u places x along v1-v2, and v
// places the point along v0-x. For corners (0,0,0), (4,0,0), (0,4,0) and point (1,1,0), x is
// (2,2,0), u = 8/32 = 0.25 and v = 2/8 = 0.25.
void TemplateData::CalcProjectCoordReconParam(core::Drawable *drawable, int faceIndex, const P3 &point,
                                              SplineData::ReconParam &param)
{
    // Reset first, so each early return below leaves default values. A point lying on v0 ends that
    // way, as it gives no direction for the line.
    param = SplineData::ReconParam();
    core::Mesh *mesh = core::editableMeshOf(drawable);
    if (!mesh || !isFaceOf(*mesh, faceIndex))
        return;
    P3 v0, v1, v2, x;
    cornersOf(*mesh, faceIndex, v0, v1, v2);
    if (!meetOfLines(point, v0, v1, v2, x))
        return;
    const float edge = (v2 - v1).squaredNorm(), reach = (x - v0).squaredNorm();
    if (edge <= 0.0f || reach <= 0.0f)
        return;
    // Squared ratios: the form side files have always carried.
    param.u = (x - v1).squaredNorm() / edge;
    param.v = (point - v0).squaredNorm() / reach;
}

void TemplateData::UpdateControlSphereProjectCoord(core::Drawable *drawable, int faceIndex, float u,
                                                   float v, P3 &out)
{
    core::Mesh *mesh = core::editableMeshOf(drawable);
    if (!mesh || !isFaceOf(*mesh, faceIndex))
        return;
    P3 v0, v1, v2;
    cornersOf(*mesh, faceIndex, v0, v1, v2);
    // The stored values are squared length ratios; their roots are the fractions along the edges.
    const float alongEdge = std::sqrt(std::max(u, 0.0f)), towardEdge = std::sqrt(std::max(v, 0.0f));
    const P3 x = v1 + (v2 - v1) * alongEdge;
    out = v0 + (x - v0) * towardEdge;
}

void TemplateData::UpdateControlSphereProjectCoord(TemplateData &data, core::Drawable *drawable)
{
    forEachMorphType([&](MorphPointType t) { UpdateControlSphereProjectCoord(data, drawable, t); });
}

// Moves a type's projected points along with the mesh by evaluating the ratios in the face marks
// on the current corners. This holds while each listed face still carries the type. Otherwise the
// stored face numbers no longer fit, and the type is projected and marked afresh.
void TemplateData::UpdateControlSphereProjectCoord(TemplateData &data, core::Drawable *drawable,
                                                   MorphPointType type)
{
    const auto spline = data.getSplineData(type);
    core::Mesh *mesh = markedMeshOf(spline.get(), drawable, "design::TemplateData::UpdateControlSphereProjectCoord");
    if (!mesh)
        return;
    MarkHandle marks = marksOf(*mesh);
    for (int face : spline->getProjFaceIndexList()) {
        if (!isFaceOf(*mesh, face) || !marks[face].carries(type)) {
            qDebug("%s, face %d no longer carries type %d", "design::TemplateData::UpdateControlSphereProjectCoord",
                   face, int(type));
            // The order matters: the projection reads the source points, and the marks are taken
            // from the faces and ratios the projection stores. The recalculation has already
            // filled the projected points, so the function returns without the pass below.
            UpdateSourceCoord(data, type);
            CalcControlSphereProjectCoord(data, drawable, type);
            MarkControlSphereAttribute(data, drawable, type);
            return;
        }
    }
    // Rebuilt in the order of the face list, so both lists keep matching entry by entry.
    spline->getProjCoordList().clear();
    for (int face : spline->getProjFaceIndexList()) {
        P3 p;
        UpdateControlSphereProjectCoord(mesh, face, marks[face].u, marks[face].v, p);
        spline->getProjCoordList().push_back(p);
    }
}

// Gives the mesh index of the corner nearest to the point's projection, or -1 without a mesh or a
// valid face.
int TemplateData::CalcControlSphereVertexIndex(core::Mesh *mesh, const P3 &point)
{
    if (!mesh)
        return -1;
    core::MeshProjector projector(mesh);
    P3 foot, corner;
    const int face = projector.project(point, foot);
    if (!isFaceOf(*mesh, face))
        return -1;
    return nearestCornerOf(*mesh, face, foot, corner);
}

void TemplateData::CalcControlSphereVertexIndex(TemplateData &data, core::Mesh *mesh)
{
    forEachMorphType([&](MorphPointType t) { CalcControlSphereVertexIndex(data, mesh, t); });
}

void TemplateData::CalcControlSphereVertexIndex(TemplateData &data, core::Mesh *mesh, MorphPointType type)
{
    const auto spline = data.getSplineData(type);
    if (!spline || !mesh)
        return;
    spline->getVertexIndexList().clear();
    spline->getVertexCoordList().clear();
    // Points that miss the mesh are left out of both lists, which keeps index and coordinate
    // paired. The face, projection and ratio lists are not touched here.
    for (const P3 &source : spline->getSourceList()) {
        const int index = CalcControlSphereVertexIndex(mesh, source);
        if (index == -1)
            continue;
        spline->getVertexIndexList().push_back(index);
        spline->getVertexCoordList().push_back(mesh->vert[size_t(index)].P());
    }
}

void TemplateData::UpdateControlSphereVertex(TemplateData &data, core::Drawable *drawable)
{
    forEachMorphType([&](MorphPointType t) { UpdateControlSphereVertex(data, drawable, t); });
}

// Refreshes the coordinates of the stored vertex indices after the vertices have moved; the
// indices themselves stay. Unlike the projection functions it also serves an OpenMesh mesh.
void TemplateData::UpdateControlSphereVertex(TemplateData &data, core::Drawable *drawable,
                                             MorphPointType type)
{
    const auto spline = data.getSplineData(type);
    if (!spline)
        return;
    spline->getVertexCoordList().clear();
    core::Mesh *mesh = core::editableMeshOf(drawable);
    core::CTriMesh *tri = core::triMeshOf(drawable);
    for (int index : spline->getVertexIndexList()) {
        // An index that is negative or beyond the mesh adds no coordinate, so the coordinate list
        // can end up shorter than the index list.
        if (index < 0)
            continue;
        if (mesh && size_t(index) < mesh->vert.size()) {
            spline->getVertexCoordList().push_back(mesh->vert[size_t(index)].P());
        } else if (tri && size_t(index) < tri->n_vertices()) {
            const auto &p = tri->point(OpenMesh::VertexHandle(index));
            spline->getVertexCoordList().emplace_back(p[0], p[1], p[2]);
        }
    }
}

void TemplateData::UpdateControlSphereFaceIndex(TemplateData &data, core::Drawable *drawable)
{
    forEachMorphType([&](MorphPointType t) { UpdateControlSphereFaceIndex(data, drawable, t); });
}

// The reverse of MarkControlSphereAttribute(): rebuilds the type's faces, ratios and projected
// points from the marks on the mesh, for instance after ReadControlSphereAttribute() has set them.
// The entries come in ascending face order, which need not be the order of the source points. The
// vertex lists are left alone.
void TemplateData::UpdateControlSphereFaceIndex(TemplateData &data, core::Drawable *drawable,
                                                MorphPointType type)
{
    const auto spline = data.getSplineData(type);
    core::Mesh *mesh = markedMeshOf(spline.get(), drawable, "design::TemplateData::UpdateControlSphereFaceIndex");
    if (!mesh)
        return;
    spline->getProjFaceIndexList().clear();
    spline->getProjCoordList().clear();
    spline->getReconParamList().clear();
    MarkHandle marks = marksOf(*mesh);
    for (int face = 0; face < mesh->numFace() && size_t(face) < mesh->face.size(); ++face) {
        const FeaturePointData &mark = marks[face];
        if (!mark.carries(type))
            continue;
        qDebug("%s, face %d type %d", "design::TemplateData::UpdateControlSphereFaceIndex", face, int(type));
        spline->getReconParamList().push_back({mark.u, mark.v});
        spline->getProjFaceIndexList().push_back(face);
        P3 p;
        UpdateControlSphereProjectCoord(mesh, face, mark.u, mark.v, p);
        spline->getProjCoordList().push_back(p);
    }
}

void TemplateData::MarkControlSphereAttribute(TemplateData &data, core::Drawable *drawable,
                                              MorphPointType type)
{
    const auto spline = data.getSplineData(type);
    core::Mesh *mesh = core::editableMeshOf(drawable);
    if (!spline || !mesh)
        return;
    MarkHandle marks = addMarks(*mesh);
    // The type's old marks go first, so a face that a point has left no longer counts. If the type
    // was on faces 3 and 8 and is now on 3 and 12, face 8 is cleared and 12 is set, while marks of
    // other types stay until a new one lands on them.
    for (int face = 0; face < mesh->numFace() && size_t(face) < mesh->face.size(); ++face)
        if (marks[face].carries(type))
            marks[face].setType(-1);
    const auto &faces = spline->getProjFaceIndexList();
    const auto &params = spline->getReconParamList();
    for (size_t j = 0; j < faces.size() && j < params.size(); ++j) {
        if (!isFaceOf(*mesh, faces[j]))
            continue;
        // A face has room for one u and v: when two points of the type lie on the same face, the
        // later one's values remain.
        FeaturePointData &mark = marks[faces[j]];
        mark.u = params[j].u;
        mark.v = params[j].v;
        mark.setType(type);
    }
}

void TemplateData::MarkControlSphereAttribute(TemplateData &data, core::Drawable *drawable, bool reset)
{
    core::Mesh *mesh = core::editableMeshOf(drawable);
    if (!mesh)
        return;
    // With reset the whole attribute goes, and with it the marks of types that have no spline
    // data. Without it, each type that has spline data replaces its own marks and the rest stay.
    if (reset)
        core::MeshAllocator::DeletePerFaceAttribute(*mesh, kControlSphereAttribute);
    // Created here as well as per type, so the mesh has the attribute even when no type has spline
    // data to mark.
    addMarks(*mesh);
    forEachMorphType([&](MorphPointType t) { MarkControlSphereAttribute(data, drawable, t); });
}

bool TemplateData::WriteControlSphereAttribute(core::Drawable *drawable, const QString &path)
{
    core::Mesh *mesh = core::editableMeshOf(drawable);
    // Nothing to write: the old file, if any, is all there is of the marks.
    if (!mesh || !hasMarks(*mesh))
        return false;
    qDebug("%s, %s", "design::TemplateData::WriteControlSphereAttribute", path.toLocal8Bit().constData());
    // The part file lies in the target's own folder, because rename() cannot move a file from one
    // file system to another.
    const QString partPath = path + QStringLiteral(".part");
    SideFileWriter writer;
    if (!writer.createNewFile(partPath, QStringLiteral("FaceAttribute"))
        || writer.getRootElement().isNull()) {
        qDebug("RootElement is null! %s", "design::TemplateData::WriteControlSphereAttribute");
        QFile::remove(partPath);
        return false;
    }
    QDomElement root = writer.getRootElement();
    MarkHandle marks = marksOf(*mesh);
    // Numbers the records written, not the faces: marks on faces 5 and 9 get ids 0 and 1. Reading
    // goes by FaceIndex and ignores the id.
    int id = 0;
    for (int face = 0; face < mesh->numFace() && size_t(face) < mesh->face.size(); ++face) {
        const FeaturePointData &mark = marks[face];
        if (mark.type() == -1)
            continue;
        QDomElement element = writer.addElement(root, QStringLiteral("Face"));
        element.setAttribute(QStringLiteral("id"), id++);
        element.setAttribute(QStringLiteral("FaceIndex"), face);
        // "%g" keeps six significant digits, so 0.123456789 is stored as 0.123457 and a point read
        // back may differ slightly from the one marked.
        element.setAttribute(QStringLiteral("a0"), QString::asprintf("%g", double(mark.u)));
        element.setAttribute(QStringLiteral("a1"), QString::asprintf("%g", double(mark.v)));
        element.setAttribute(QStringLiteral("MPT"), mark.type());
    }
    // Written beside the old file and renamed over it, so a failed write leaves the old file.
    if (!writer.writeDocumentTo(partPath)
        || std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(path).constData()) != 0) {
        qDebug("%s, write failed: %s", "design::TemplateData::WriteControlSphereAttribute",
               path.toLocal8Bit().constData());
        QFile::remove(partPath);
        return false;
    }
    return true;
}

// Replaces the marks on the mesh with those of the side file. The lists in the spline data are not
// changed; UpdateControlSphereFaceIndex() carries the marks over to them.
void TemplateData::ReadControlSphereAttribute(core::Drawable *drawable, const QString &path)
{
    core::Mesh *mesh = core::editableMeshOf(drawable);
    if (!mesh)
        return;
    // Deleted before the path is looked at, so marks of an earlier file do not linger when the new
    // one is absent or has no root. The mesh then still has a fresh attribute, which
    // markedMeshOf() asks for.
    core::MeshAllocator::DeletePerFaceAttribute(*mesh, kControlSphereAttribute);
    MarkHandle marks = addMarks(*mesh);
    if (path.isEmpty() || !QFile::exists(path))
        return;
    qDebug("%s, %s", "design::TemplateData::ReadControlSphereAttribute", path.toLocal8Bit().constData());
    XMLBase reader(path);
    reader.readFile();
    const QDomElement root = reader.getRootElement();
    if (root.isNull()) {
        qDebug("RootElement is Null! %s", "design::TemplateData::ReadControlSphereAttribute");
        return;
    }
    for (QDomElement e = root.firstChildElement(QStringLiteral("Face")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Face"))) {
        bool ok = false;
        int face = e.attribute(QStringLiteral("FaceIndex")).toInt(&ok);
        // Text that is no number converts to 0, which is a valid face; turning it into -1 makes
        // isFaceOf() skip the record.
        if (!ok)
            face = -1;
        if (!isFaceOf(*mesh, face))
            continue;
        // The record keeps the type one above its value: the highest int has no room there.
        const int type = e.attribute(QStringLiteral("MPT")).toInt();
        if (type == std::numeric_limits<int>::max()) {
            qDebug("%s, MPT out of range at face %d", "design::TemplateData::ReadControlSphereAttribute", face);
            continue;
        }
        FeaturePointData &mark = marks[face];
        // These are the squared ratios that UpdateControlSphereProjectCoord() expects. A missing
        // a1 reads as 0, which places the point on the face's first corner. When a face is listed
        // twice, the later record stays.
        mark.u = e.attribute(QStringLiteral("a0")).toFloat();
        mark.v = e.attribute(QStringLiteral("a1")).toFloat();
        mark.setType(type);
    }
}

} // namespace design
