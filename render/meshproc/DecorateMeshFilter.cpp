/*
 * Draws one diagnostic overlay, such as normals, labels, defects, rulers, histograms or a UV
 * layout, over one mesh using immediate-mode OpenGL and text labels. startDecorate() checks that
 * the kind suits the mesh and has MeshAnalyses build the point lists or histogram that kind needs.
 * On each frame decorate() stores the RenderInfo, asks refusal() for a reason to draw nothing, and
 * then hands over to one PImpl method. That method looks the prepared data up by name, so for
 * those kinds startDecorate() has to come first. The measured overlays share drawQuotedLine(),
 * which gets its marks from rulerTicks().
 */
#include "meshproc/DecorateMeshFilter.h"
#include "foundation/GLUtil.h"
#include "geometry/CoordinateFrame.h"
#include "geometry/gl_label.h"
#include "mesh/Mesh.h"
#include "meshproc/MeshAnalyses.h"
#include "renderers/DrawableRender.h"
#include "renderers/GlTrimesh.h"
#include "renderers/MeshRender.h"
#include "scene/Document.h"
#include "scene/RasterModel.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <GL/glu.h>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace core {

namespace {

// These bits are tested against mesh.mask(), and isDecorationApplicable() refuses a kind whose bit
// is unset. They have to agree with the bits the mask itself uses, because nothing here converts
// between the two.
constexpr int kDecoVertQualityBit = 0x10;
constexpr int kDecoCurvatureDirBit = 0x100;
constexpr int kDecoFaceQualityBit = 0x10000;
constexpr int kDecoWedgeTexBit = 0x100000;
// A ruler never lays more marks than this, whatever its values: a spacing far below the
// values' precision would otherwise never reach the end.
constexpr size_t kDecoMaxTicks = 10000;

// Both pointers refer to string literals, so they stay valid for the whole run and nobody frees
// them.
struct DecoKindText
{
    const char *name;
    const char *info;
};

// Indexed by int(kind), so the rows must stay in the order of DecorateType. A surplus row fails to
// compile, but a missing one compiles silently: the rows after the gap shift by one and the last
// entry is left with null texts.
const DecoKindText kDecoKindTexts[DecorateMeshFilter::KindCount] = {
    {"Show Face Normals", "Draws object face normals"},
    {"Show Vertex Normals", "Draws object vertex normals"},
    {"Show Vertex Dots", "Draw the vertices of the mesh as round dots"},
    {"Show Non-Faux Edges", "Draws the edge of the mesh that are tagged as 'real edges' (useful for quadmeshes)."},
    {"Show Boundary Edges", "Draws the edge of the mesh that are on the boundary."},
    {"Show Non Manif Edges", "Draws the non manifold edges of the current mesh"},
    {"Show Non Manif Vertices", "Draws the non manifold vertices of the current mesh"},
    {"Show Vertex Principal Curvature Directions", "Show Vertex Principal Curvature Directions"},
    {"Show Box Corners", "Draws object's bounding box corners"},
    {"Show Box Corners (Abs)", "Show Box Corners (Abs)"},
    {"Show Axis", "Draws XYZ axes in world coordinates"},
    {"Show Quoted Box", "Draws quoted box"},
    {"Show Vertex Label", "Draws all the vertex indexes<br> Useful for debugging<br>(do not use it on large meshes)"},
    {"Show Edge Label", "Draws all the edge indexes<br> Useful for debugging<br>(do not use it on large meshes)"},
    {"Show Vert Quality Histogram", "Draws a (colored) Histogram of the per vertex quality"},
    {"Show Face Quality Histogram", "Draws a (colored) Histogram of the per face quality"},
    {"Show Face Label", "Draws all the face indexes, <br> Useful for debugging <br>(do not use it on large meshes)"},
    {"Show Camera", "Draw the position of the camera, if present in the current mesh"},
    {"Show UV Tex Param",
     "Draw an overlayed flattened version of the current mesh that show the current parametrization"},
    {"Show Texture Seams", "Draws the edge where there is a texture seam."},
};

// isDecorationApplicable() hands this out as its message when a mesh is too large to label, and
// refusal() passes it on unchanged.
const char kDecoLabelWarning[] = "Warning: the mesh contains many faces and vertices.<br>Printing on the screen "
                                 "thousand of numbers is useless and VERY SLOW <br> Do you REALLY want this? ";

// Guards the loops that read f.P(i): a face counts only when it is not deleted and its three
// vertex pointers are set. Counting and drawing both use this test, so a face missing a vertex is
// neither counted nor drawn.
bool decoLiveFace(const TFace &f)
{
    return !f.IsD() && f.V(0) && f.V(1) && f.V(2);
}

// Deleted vertices stay in the container, so vert.size() would count too many. The count walks the
// whole container, and refusal() pays for that walk on each frame for the kinds that ask for it.
unsigned decoLiveVertices(const Mesh &mesh)
{
    unsigned n = 0;
    for (const TVertex &v : mesh.vert)
        n += v.IsD() ? 0 : 1;
    return n;
}

unsigned decoLiveFaces(const Mesh &mesh)
{
    unsigned n = 0;
    for (const TFace &f : mesh.face)
        n += decoLiveFace(f) ? 1 : 0;
    return n;
}

// Reads the three vertices without a check, so callers pass only faces that decoLiveFace()
// accepted.
Point3<float> decoBarycentre(const TFace &f)
{
    return (f.P(0) + f.P(1) + f.P(2)) / 3.0f;
}

void decoStandardBlend()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The state the list overlays share: no lighting, smooth lines in front of the surface.
void decoListState()
{
    // This push is left open on purpose: each caller must end with one glPopAttrib() on the path
    // that called this. An early return between the two would leak an entry of the attribute stack
    // on each frame.
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    // An overlay lies exactly on the surface it marks, so its fragments must also pass at equal
    // depth.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_LINE_SMOOTH);
    decoStandardBlend();
    glLineWidth(1.0f);
    // Squeezing the depth range pulls the overlay slightly towards the viewer: a fragment at depth
    // 0.5 is stored as 0.4995. Without it, lines lying on the surface would flicker against the
    // faces beneath them.
    glDepthRange(0.0, 0.999);
}

// The GL side of the mesh's render object; null when it has none drawing this mesh.
GlTrimesh *decoTrimesh(Mesh &mesh)
{
    // The cast gives null when the mesh has no render object or one of another type. The result is
    // a bare pointer that is not owned by the caller, so use it only while the mesh keeps its
    // render object, and do not store it.
    const std::shared_ptr<MeshRender> render = std::dynamic_pointer_cast<MeshRender>(mesh.render());
    GlTrimesh *trimesh = render ? render->glTrimesh().get() : nullptr;
    return trimesh && trimesh->mesh ? trimesh : nullptr;
}

// Expects each ColoredPoint to start with three floats, 12 bytes, followed directly by four colour
// bytes. GL keeps only the addresses, so the list must not be resized or freed before the draw
// call. The caller enables the vertex and colour arrays first and disables them afterwards.
void decoColoredArrays(const ColoredPointList &list)
{
    const unsigned char *base = reinterpret_cast<const unsigned char *>(list.data());
    glVertexPointer(3, GL_FLOAT, sizeof(ColoredPoint), base);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ColoredPoint), base + 12);
}

// The corner number is a bit set: bit 0 picks x, bit 1 picks y and bit 2 picks z, where a set bit
// means the maximum. Corner 5, binary 101, is therefore maximum x, minimum y, maximum z.
// drawBoxCorners() and the edge table in chooseRulerEdge() rely on this numbering.
void decoCorner(const Box3<float> &box, int corner, float out[3])
{
    for (int axis = 0; axis < 3; ++axis)
        out[axis] = (corner >> axis) & 1 ? box.max[axis] : box.min[axis];
}

// Copies the raster's camera into the form that cameraInfoLines() reads. Members not assigned
// here, cameraType among them, keep the values Shotf starts with.
Shotf decoRasterShot(RasterModel &raster)
{
    const RasterCamera &c = raster.camera();
    Shotf shot;
    shot.Intrinsics.FocalMm = c.focalMm;
    for (int i = 0; i < 2; ++i) {
        shot.Intrinsics.ViewportPx[i] = c.viewportPx[i];
        shot.Intrinsics.PixelSizeMm[i] = c.pixelSizeMm[i];
        shot.Intrinsics.CenterPx[i] = c.centerPx[i];
    }
    shot.Extrinsics.rot = c.rotation;
    shot.Extrinsics.tra = c.translation;
    return shot;
}

} // namespace

// Holds the state behind the public class and the GL drawing for each kind. The draw methods
// expect decorate() to have set renderInfo and to have ruled out a null mesh; they do not test the
// mesh pointer themselves.
class DecorateMeshFilter::PImpl
{
public:
    PImpl(DecorateType k, Mesh *m) : kind(k), mesh(m) {}

    // Borrowed from the caller of decorate() and replaced on each call, null before the first one.
    // It is not cleared afterwards, so painter() and viewer() are meant for use during a
    // decorate() call only.
    RenderInfo *renderInfo = nullptr;
    Shotf camera;
    DecorateType kind;
    // Not owned: nothing here deletes the mesh, so it has to outlive this object and its copies.
    Mesh *mesh;

    QPainter *painter() const { return renderInfo ? renderInfo->painter() : nullptr; }
    IViewer *viewer() const { return renderInfo ? renderInfo->viewer() : nullptr; }

    void drawLines(int kind);
    void drawVertexDots();
    void drawNonFauxEdges();
    void drawBoundary(Interface &log);
    void drawNonManifoldEdges(Interface &log);
    void drawNonManifoldVertices(Interface &log);
    void drawTextureSeams();
    void drawBoxCorners(bool absolute);
    void drawAxis();
    void drawLabels(int kind);
    void drawQuotedBox(const QFont &font);
    void drawQuotedLine(const Point3<double> &a, const Point3<double> &b, float aVal, float bVal, float spacing,
                        QFont font, float angle, bool rightAlign);
    bool drawColorHistogram(const ColorHistogram &histogram, const QFont &font);
    void drawCameraInfo(const Shotf &shot, int source, const QFont &font);
    bool drawCameras(const QFont &font);
    void drawTexParam(const QFont &font);
};

// The state sits behind a shared pointer and the copy operations are defaulted, so copies share
// one PImpl. A camera set through one copy is seen through the others, and so is the RenderInfo of
// the latest decorate() call.
DecorateMeshFilter::DecorateMeshFilter(DecorateType kind, Mesh *mesh) : d(std::make_shared<PImpl>(kind, mesh)) {}
DecorateMeshFilter::DecorateMeshFilter(const DecorateMeshFilter &other) = default;
DecorateMeshFilter::DecorateMeshFilter(DecorateMeshFilter &&other) noexcept
    : MeshDecorateInterface(other), d(std::move(other.d))
{
    // The moved-from object gives up its log as well as its PImpl. With d null, it may only be
    // destroyed or assigned to, since the other methods dereference d without a check.
    other.log = nullptr;
}
DecorateMeshFilter &DecorateMeshFilter::operator=(const DecorateMeshFilter &other) = default;
DecorateMeshFilter &DecorateMeshFilter::operator=(DecorateMeshFilter &&other) noexcept
{
    // Without this test, moving an object onto itself would end by clearing its own log.
    if (this != &other) {
        log = other.log;
        d = std::move(other.d);
        other.log = nullptr;
    }
    return *this;
}
DecorateMeshFilter::~DecorateMeshFilter() = default;

DecorateMeshFilter::DecorateType DecorateMeshFilter::kind() const
{
    return d->kind;
}

Mesh *DecorateMeshFilter::mesh() const
{
    return d->mesh;
}

QString DecorateMeshFilter::decorationName() const
{
    // kind is an enum that a cast can fill with a value outside the table, so the index is checked
    // at both ends before it is used. decorate() makes the same check before it draws.
    const int k = int(d->kind);
    return k >= 0 && k < KindCount ? QString::fromLatin1(kDecoKindTexts[k].name) : QStringLiteral("error!");
}

QString DecorateMeshFilter::decorationInfo() const
{
    const int k = int(d->kind);
    return k >= 0 && k < KindCount ? QString::fromLatin1(kDecoKindTexts[k].info) : QString();
}

// A false result comes in two forms. For the label kinds the message is filled in; for the others
// it stays untouched, and refusal() picks the wording by kind. A new test that returns false
// without a message therefore also needs a case in refusal(), or it is reported as a mesh without
// faces.
bool DecorateMeshFilter::isDecorationApplicable(QString &message) const
{
    Mesh *mesh = d->mesh;
    if (!mesh)
        return false;
    const DecorateType k = d->kind;
    if (k == ShowVertexLabel || k == ShowFaceLabel) {
        // Reaching either limit is enough to refuse, so a mesh with few vertices but too many
        // faces gets no vertex labels either.
        if (decoLiveVertices(*mesh) >= LabelVertexLimit || decoLiveFaces(*mesh) >= LabelFaceLimit) {
            message = QString::fromLatin1(kDecoLabelWarning);
            return false;
        }
        return true;
    }
    MeshDataMask &mask = mesh->mask();
    if (k == ShowFaceQualityHistogram)
        return mask.hasMask(kDecoFaceQualityBit);
    if (k == ShowVertQualityHistogram)
        return mask.hasMask(kDecoVertQualityBit);
    if (k == ShowCurvatureDirections)
        return mask.hasMask(kDecoCurvatureDirBit);
    if (k == ShowUVTexParam || k == ShowTextureSeams)
        return mask.hasMask(kDecoWedgeTexBit);
    // Both kinds look for defects on the edges of faces, so a point cloud has nothing to analyse
    // and is turned down here.
    if (k == ShowBoundaryEdges || k == ShowNonManifoldEdges)
        return decoLiveFaces(*mesh) > 0;
    return true;
}

// Gives the reason why nothing can be drawn, or an empty string when drawing may go ahead.
// decorate() treats a non-empty result as the signal to stop, so a new reason must never be
// returned as empty text.
QString DecorateMeshFilter::refusal() const
{
    if (!d->mesh)
        return QStringLiteral("no mesh");
    QString message;
    if (!isDecorationApplicable(message)) {
        if (!message.isEmpty())
            return message;
        switch (d->kind) {
        case ShowVertQualityHistogram: return QStringLiteral("the mesh has no vertex quality");
        case ShowFaceQualityHistogram: return QStringLiteral("the mesh has no face quality");
        case ShowCurvatureDirections: return QStringLiteral("the mesh has no curvature directions");
        case ShowUVTexParam:
        case ShowTextureSeams: return QStringLiteral("the mesh has no texture coordinates");
        // Only the boundary and non-manifold edge kinds get here, as the other kinds that fail
        // without a message have their own case above.
        default: return QStringLiteral("the mesh has no faces");
        }
    }
    // The camera text is about the view, not the mesh.
    if (d->kind != ShowCamera && decoLiveVertices(*d->mesh) == 0)
        return QStringLiteral("the mesh is empty");
    return QString();
}

// Runs the costly analysis once, so that the per-frame drawing only has to look up its result.
// decorate() does not repeat it, so lists built here do not follow later edits of the mesh until
// this is called again. An empty mesh can still start for kinds such as ShowVertexDots; decorate()
// then reports it.
bool DecorateMeshFilter::startDecorate(ViewerSetting *, UGLViewer *)
{
    Mesh *mesh = d->mesh;
    QString message;
    if (!mesh || !isDecorationApplicable(message)) {
        Log(1, "%s refused: %s", qPrintable(decorationName()), qPrintable(refusal()));
        return false;
    }
    switch (d->kind) {
    case ShowNonFauxEdges: MeshAnalyses::computeExtraordinaryVertices(*mesh); break;
    case ShowBoundaryEdges: MeshAnalyses::computeBoundary(*mesh); break;
    case ShowNonManifoldEdges: MeshAnalyses::computeNonManifoldEdges(*mesh); break;
    case ShowNonManifoldVertices: MeshAnalyses::computeNonManifoldVertices(*mesh); break;
    case ShowVertQualityHistogram: MeshAnalyses::computeQualityHistogram(*mesh, false); break;
    case ShowFaceQualityHistogram: MeshAnalyses::computeQualityHistogram(*mesh, true); break;
    case ShowTextureSeams: MeshAnalyses::computeTextureSeams(*mesh); break;
    default: break;
    }
    return true;
}

void DecorateMeshFilter::decorate(ViewerSetting *, RenderInfo *info)
{
    // Must come before the dispatch: painter() and viewer() read this pointer, and without it the
    // labels, rulers and histograms would find neither.
    d->renderInfo = info;
    const int k = int(d->kind);
    if (k < 0 || k >= KindCount)
        return;
    const QString why = refusal();
    if (!why.isEmpty()) {
        // Replaced by id every frame rather than piling up.
        RealTimeLog(decorationName(), "nothing drawn: %s", qPrintable(why));
        return;
    }
    const QFont font;
    // Paired with the glPopMatrix() after the switch. The cases therefore leave by break, never by
    // return, and a draw method that changes the matrix mode has to go back to GL_MODELVIEW before
    // it ends.
    glPushMatrix();
    switch (d->kind) {
    case ShowFaceNormals:
    case ShowVertexNormals:
    case ShowCurvatureDirections: d->drawLines(k); break;
    case ShowVertexDots: d->drawVertexDots(); break;
    case ShowNonFauxEdges: d->drawNonFauxEdges(); break;
    case ShowBoundaryEdges: d->drawBoundary(*this); break;
    case ShowNonManifoldEdges: d->drawNonManifoldEdges(*this); break;
    case ShowNonManifoldVertices: d->drawNonManifoldVertices(*this); break;
    case ShowBoxCorners: {
        d->drawBoxCorners(false);
        const Box3<float> &box = d->mesh->getBoundingBox();
        RealTimeLog(QStringLiteral("Bounding Box"),
                    "<table><tr><td>Min: </td><td width=70 align=right>%7.4f</td><td width=70 align=right> "
                    "%7.4f</td><td width=70 align=right> %7.4f</td></tr><tr><td>Max: </td><td width=70 "
                    "align=right>%7.4f</td><td width=70 align=right> %7.4f</td><td width=70 align=right> "
                    "%7.4f</td></tr></table>",
                    double(box.min[0]), double(box.min[1]), double(box.min[2]), double(box.max[0]),
                    double(box.max[1]), double(box.max[2]));
        break;
    }
    case ShowQuotedBox: d->drawQuotedBox(font); break;
    case ShowVertexLabel:
    case ShowEdgeLabel:
    case ShowFaceLabel: d->drawLabels(k); break;
    case ShowVertQualityHistogram:
    case ShowFaceQualityHistogram: {
        // The key must name the histogram that startDecorate() computed for this kind. A missing
        // histogram is passed over silently, while one that exists but cannot be drawn is reported
        // in the log.
        ColorHistogram *histogram =
            MeshAnalyses::histogram(*d->mesh, k == ShowVertQualityHistogram ? "VertQualityHist" : "FaceQualityHist");
        if (histogram && !d->drawColorHistogram(*histogram, font))
            RealTimeLog(decorationName(), "nothing drawn: no quality values");
        break;
    }
    case ShowCamera:
        if (!d->drawCameras(font))
            RealTimeLog(decorationName(), "nothing drawn: no current raster");
        break;
    case ShowUVTexParam: d->drawTexParam(font); break;
    case ShowTextureSeams: d->drawTextureSeams(); break;
    default: break;
    }
    glPopMatrix();
    // The axes and the absolute corners are drawn after the matrix has been popped; inside the
    // switch these two kinds fall to the default case.
    if (d->kind == ShowAxis)
        d->drawAxis();
    if (d->kind == ShowBoxCornersAbs)
        d->drawBoxCorners(true);
}

void DecorateMeshFilter::setValue(const QString &, const Shotf &camera)
{
    // The name passed with the value is ignored, so whatever it says, the stored camera is
    // replaced.
    d->camera = camera;
}

Shotf DecorateMeshFilter::camera() const
{
    return d->camera;
}

// ---- simple overlays ----

void DecorateMeshFilter::PImpl::drawLines(int k)
{
    // Line lengths follow the size of the box, so they look alike on small and large meshes. With
    // a diagonal of 10, unit is 0.5: normals of length 1 are drawn 0.5 long, and curvature
    // directions of length 1 are drawn 0.125 long.
    const float unit = 0.05f * mesh->getBoundingBox().diag();
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    decoStandardBlend();
    // The three branches share this glBegin(), so they may issue only vertex and colour calls
    // until glEnd(). Other state changes are errors in GL at this point and belong above it.
    glBegin(GL_LINES);
    if (k == ShowFaceNormals) {
        glColor4f(0.1f, 0.4f, 1.0f, 0.6f);
        for (const TFace &f : mesh->face) {
            if (!decoLiveFace(f))
                continue;
            const Point3<float> b = decoBarycentre(f);
            glVertex3fv(b.V());
            glVertex3fv((b + f.N() * unit).V());
        }
    } else if (k == ShowVertexNormals) {
        glColor4f(0.4f, 0.4f, 1.0f, 0.6f);
        for (const TVertex &v : mesh->vert) {
            if (v.IsD())
                continue;
            glVertex3fv(v.P().V());
            glVertex3fv((v.P() + v.N() * unit).V());
        }
    } else if (mesh->mask().hasMask(kDecoCurvatureDirBit) && mesh->vert.IsCurvatureDirEnabled()) {
        // Each direction is a line whose alpha fades from 0.8 at the vertex to 0.1 at its tip. The
        // maximum direction starts red and turns green as it fades, while the minimum direction is
        // green throughout, which tells the two apart.
        for (TVertex &v : mesh->vert) {
            if (v.IsD())
                continue;
            const CurvatureDirf &c = v.CurvatureDir();
            glColor4f(1.0f, 0.0f, 0.0f, 0.8f);
            glVertex3fv(v.P().V());
            glColor4f(0.0f, 1.0f, 0.0f, 0.1f);
            glVertex3fv((v.P() + c.maxDir * (0.25f * unit)).V());
            glColor4f(0.0f, 1.0f, 0.0f, 0.8f);
            glVertex3fv(v.P().V());
            glColor4f(0.0f, 1.0f, 0.0f, 0.1f);
            glVertex3fv((v.P() + c.minDir * (0.25f * unit)).V());
        }
    }
    glEnd();
    glPopAttrib();
}

void DecorateMeshFilter::PImpl::drawVertexDots()
{
    GlTrimesh *trimesh = decoTrimesh(*mesh);
    if (!trimesh)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_POINT_SMOOTH);
    decoStandardBlend();
    // The dots are drawn in two passes: black at 4.5 pixels, then white at 3 pixels on top, which
    // leaves a dark rim of about 0.75 pixels. GL_LEQUAL matters here, because the white pass has
    // the same depth as the black one and would fail a strict test.
    glColor4ub(0, 0, 0, 255);
    glDepthRange(0.0, 0.9999);
    glDepthFunc(GL_LEQUAL);
    glPointSize(4.5f);
    trimesh->drawPoints(GlTrimesh::NormalNone, CMNone);
    glColor4ub(255, 255, 255, 255);
    glPointSize(3.0f);
    trimesh->drawPoints(GlTrimesh::NormalNone, CMNone);
    glPopAttrib();
}

void DecorateMeshFilter::PImpl::drawNonFauxEdges()
{
    GlTrimesh *trimesh = decoTrimesh(*mesh);
    // Looked up for a later drawing of its own; the edges and the graph are what shows now.
    (void)MeshAnalyses::coloredPoints(*mesh, "ExtraordinaryVertexVector");
    // Without a render object the plain edges are skipped, but the graph below is still drawn
    // because it comes from its own list.
    if (trimesh) {
        decoListState();
        glColor4ub(64, 64, 64, 128);
        trimesh->drawEdges(GlTrimesh::NormalNone, CMNone);
        glPopAttrib();
    }
    const ColoredPointList *graph = MeshAnalyses::coloredPoints(*mesh, "SeparatrixGraph");
    if (!graph || graph->empty())
        return;
    decoListState();
    glLineWidth(2.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    decoColoredArrays(*graph);
    glEnable(GL_POINT_SMOOTH);
    glPointSize(6.0f);
    // Rounds down to whole lines, since each line takes two points: a list of 7 points draws 6.
    glDrawArrays(GL_LINES, 0, GLsizei(graph->size() / 2 * 2));
    // Client array switches are not covered by glPushAttrib(), so they are turned off by hand.
    // Left on, they would make later array draws read from this list.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
}

void DecorateMeshFilter::PImpl::drawBoundary(Interface &log)
{
    // A null list means there is no analysis result, so nothing is drawn or logged. An empty list
    // is a real result: drawing is skipped, but the log still reports 0 edges.
    const DecorationPointList *edges = MeshAnalyses::points(*mesh, "BoundaryVertVector");
    if (!edges)
        return;
    if (!edges->empty()) {
        const DecorationPointList *faces = MeshAnalyses::points(*mesh, "BoundaryFaceVector");
        decoListState();
        glColor4ub(0, 255, 0, 255);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(Point3<float>), edges->data());
        glDrawArrays(GL_LINES, 0, GLsizei(edges->size()));
        if (faces && !faces->empty()) {
            glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
            glVertexPointer(3, GL_FLOAT, sizeof(Point3<float>), faces->data());
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(faces->size() / 3 * 3));
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glPopAttrib();
    }
    // The list holds two points per edge, so 6 points are reported as 3 edges.
    log.RealTimeLog(QStringLiteral("Boundary"), "<b>%i</b> boundary edges", int(edges->size() / 2));
}

void DecorateMeshFilter::PImpl::drawNonManifoldEdges(Interface &log)
{
    const ColoredPointList *edges = MeshAnalyses::coloredPoints(*mesh, "NonManifEdgeVector");
    if (!edges)
        return;
    // The faces are optional: when this list is null the edges are still drawn and the log shows 0
    // faces. It holds three points per face, so 12 points count as 4 faces.
    const ColoredPointList *faces = MeshAnalyses::coloredPoints(*mesh, "NonManifFaceVector");
    if (!edges->empty()) {
        decoListState();
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        decoColoredArrays(*edges);
        glDrawArrays(GL_LINES, 0, GLsizei(edges->size()));
        if (faces && !faces->empty()) {
            decoColoredArrays(*faces);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(faces->size() / 3 * 3));
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glPopAttrib();
    }
    log.RealTimeLog(QStringLiteral("Non Manifold Edges"),
                    " <b>%i</b> non manifold edges<br> <b>%i</b> faces over non manifold edges",
                    int(edges->size() / 2), faces ? int(faces->size() / 3) : 0);
}

void DecorateMeshFilter::PImpl::drawNonManifoldVertices(Interface &log)
{
    const ColoredPointList *verts = MeshAnalyses::coloredPoints(*mesh, "NonManifVertVertVector");
    if (!verts)
        return;
    const ColoredPointList *tris = MeshAnalyses::coloredPoints(*mesh, "NonManifVertTriVector");
    // State and arrays are set up before the lists are tested, so the clean-up at the end runs
    // without a condition. Keep early returns out of the stretch between the two.
    decoListState();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnable(GL_POINT_SMOOTH);
    if (!verts->empty()) {
        glPointSize(6.0f);
        decoColoredArrays(*verts);
        glDrawArrays(GL_POINTS, 0, GLsizei(verts->size()));
    }
    if (tris && !tris->empty()) {
        decoColoredArrays(*tris);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(tris->size() / 3 * 3));
    }
    // Vertices are stored one point each and counted as they are, unlike the faces, which take
    // three points each.
    log.RealTimeLog(QStringLiteral("Non Manifold Vertices"),
                    "<b>%i</b> non manifold vertices<br> <b>%i</b> faces over non manifold vertices",
                    int(verts->size()), tris ? int(tris->size() / 3) : 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
}

void DecorateMeshFilter::PImpl::drawTextureSeams()
{
    const DecorationPointList *seams = MeshAnalyses::points(*mesh, "BoundaryTexVector");
    if (!seams || seams->empty())
        return;
    decoListState();
    // decoListState() leaves texturing alone, so it is switched off here; otherwise a bound
    // texture would tint the green lines.
    glDisable(GL_TEXTURE_2D);
    glColor4ub(0, 255, 0, 255);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Point3<float>), seams->data());
    glDrawArrays(GL_LINES, 0, GLsizei(seams->size()));
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
}

void DecorateMeshFilter::PImpl::drawBoxCorners(bool absolute)
{
    const Box3<float> &box = mesh->getBoundingBox();
    // Each of the three lines at a corner covers a quarter of the box along its axis, so the
    // middle half of each box edge stays open. On a flat box the lines along the flat axis shrink
    // to nothing.
    const Point3<float> quarter = box.dim() * 0.25f;
    glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT |
                 GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    decoStandardBlend();
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
    // The only effect of absolute in this method is the colour: green when it is set, cyan when it
    // is not.
    glColor4ub(0, 255, absolute ? 0 : 255, 255);
    glBegin(GL_LINES);
    for (int corner = 0; corner < 8; ++corner) {
        float p[3];
        decoCorner(box, corner, p);
        for (int axis = 0; axis < 3; ++axis) {
            float q[3] = {p[0], p[1], p[2]};
            // Towards the inside: down from a maximum, up from a minimum.
            q[axis] += (corner >> axis) & 1 ? -quarter[axis] : quarter[axis];
            glVertex3fv(p);
            glVertex3fv(q);
        }
    }
    glEnd();
    glPopAttrib();
}

void DecorateMeshFilter::PImpl::drawAxis()
{
    CoordinateFrame frame(0.5f * mesh->getBoundingBox().diag());
    frame.render(viewer(), painter());
}

void DecorateMeshFilter::PImpl::drawLabels(int k)
{
    // The text is drawn through the painter, so without one the method leaves before it touches
    // any GL state.
    QPainter *p = painter();
    if (!p)
        return;
    const GlLabel::Style style;
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
    glColor3f(0.4f, 0.4f, 0.4f);
    if (k == ShowVertexLabel) {
        // Labels show the raw container index, not a running count. Deleted elements leave gaps in
        // the numbers, and a label can be used directly to find mesh->vert[i].
        for (size_t i = 0; i < mesh->vert.size(); ++i)
            if (!mesh->vert[i].IsD())
                GlLabel::drawAtPoint(p, mesh->vert[i].P(), QObject::tr("%1").arg(qulonglong(i)), style);
    } else if (k == ShowEdgeLabel) {
        for (size_t i = 0; i < mesh->edge.size(); ++i) {
            const TEdge &e = mesh->edge[i];
            if (e.V(0) && e.V(1))
                GlLabel::drawAtPoint(p, (e.V(0)->P() + e.V(1)->P()) * 0.5f,
                                     QObject::tr("%1").arg(qulonglong(i)), style);
        }
    } else {
        for (size_t i = 0; i < mesh->face.size(); ++i)
            if (decoLiveFace(mesh->face[i]))
                GlLabel::drawAtPoint(p, decoBarycentre(mesh->face[i]), QObject::tr("%1").arg(qulonglong(i)),
                                     style);
    }
    glPopAttrib();
}

// ---- measured overlays ----

DecorateMeshFilter::RulerTicks DecorateMeshFilter::rulerTicks(float aVal, float bVal, float spacing)
{
    // Works out the marks strictly between two end values, at multiples of spacing counted from
    // zero rather than from aVal. The walk goes upwards, so an aVal above bVal gives no marks.
    // drawQuotedLine() turns the values into positions and draws the ends itself.
    RulerTicks ticks;
    // Set before the early return below, so it holds even when the spacing is unusable. It needs
    // values on both sides of zero: a range that starts or ends at exactly 0 is not flagged, as
    // its end point already marks that place.
    ticks.zeroMarked = aVal * bVal < 0.0f;
    const float t = spacing;
    // Written as a negated comparison so that a NaN spacing is rejected along with zero and
    // negative ones.
    if (!(t > 0.0f) || !std::isfinite(t) || !std::isfinite(aVal) || !std::isfinite(bVal))
        return ticks;
    // Gives the digits needed to tell neighbouring marks apart: a spacing of 0.05 has -log10 of
    // about 1.3, which rounds up to 2 decimals. For a spacing of 1 or more the logarithm is not
    // positive, and the result is 0.
    ticks.decimals = int(std::ceil(std::max(0.0f, -std::log10(t))));
    // Finds the first multiple of t from aVal upwards. With t = 1, aVal = 2.3 gives 2.3 - 0.3 + 1
    // = 3 and aVal = -2.5 gives -2.5 + 0.5 = -2. The negative case adds the remainder because its
    // next multiple lies towards zero.
    float first = aVal > 0.0f ? aVal - std::fmod(aVal, t) + t : aVal == 0.0f ? t : aVal + std::fmod(std::fabs(aVal), t);
    // A mark less than a quarter step from the start is passed over, as its label would run into
    // the end label. With t = 1 and aVal = 0.9 the first multiple is 1, only 0.1 away, so the
    // marks begin at 2.
    if (first - aVal < t / 4.0f)
        first += t;
    for (float v = first; v < bVal && ticks.major.size() < kDecoMaxTicks; v += t) {
        ticks.major.push_back(v);
        // Near the upper end only the label is dropped and the mark stays. With t = 1 and bVal =
        // 5.2, the mark at 5 is drawn without a number because 5.25 is past the end.
        if (v + t / 4.0f < bVal)
            ticks.labelled.push_back(v);
    }
    const float m = t / 10.0f;
    // fmod() keeps the sign of its first argument, so for a negative aVal the subtraction moves up
    // towards zero: -0.25 with m = 0.1 gives -0.25 + 0.05 = -0.2. An aVal of 0 starts at 0 itself.
    const float firstMinor = aVal > 0.0f ? aVal - std::fmod(aVal, m) + m : aVal - std::fmod(aVal, m);
    for (float v = firstMinor; v < bVal && ticks.minor.size() < kDecoMaxTicks; v += m)
        ticks.minor.push_back(v);
    return ticks;
}

QString DecorateMeshFilter::tickLabel(float value, int decimals)
{
    // Pads to a width of decimals + 4 and adds one trailing space that keeps the number off the
    // ruler when right aligned. With one decimal, 2.5 becomes two spaces, 2.5 and a final space.
    return QObject::tr("%1 ").arg(double(value), decimals + 4, 'f', decimals, QLatin1Char(' '));
}

QString DecorateMeshFilter::endLabel(float value, int decimals)
{
    // End values carry two more digits than the ticks, since they are measured values and not
    // round multiples: 2.5 with one decimal is written as 2.500, padded to a width of 7.
    return QObject::tr("%1").arg(double(value), decimals + 6, 'f', decimals + 2, QLatin1Char(' '));
}

void DecorateMeshFilter::PImpl::drawQuotedLine(const Point3<double> &a, const Point3<double> &b, float aVal,
                                               float bVal, float spacing, QFont font, float angle, bool rightAlign)
{
    // Saves the full attribute state, because the method changes point sizes and several switches
    // while callers such as drawQuotedBox() go on drawing afterwards.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHT0);
    glDisable(GL_NORMALIZE);
    GlLabel::Style style;
    style.font = font;
    style.angle = angle;
    style.rightAlign = rightAlign;
    QPainter *p = painter();
    const double range = double(bVal) - double(aVal);
    // Equal end values leave no scale to place ticks on: only the ends are drawn.
    const bool scaled = range != 0.0 && std::isfinite(range);
    const RulerTicks ticks = scaled ? rulerTicks(aVal, bVal, spacing) : RulerTicks();
    // Maps values to positions along the line, with step as the move per unit and zero as the
    // place where the value 0 would lie, possibly outside the line. For a at y 0.1, b at y 0.9 and
    // values 2 to 6, step is 0.2 and zero is -0.3, so the value 4 lands at 0.5, halfway.
    const Point3<double> step = scaled ? (b - a) / range : Point3<double>(0, 0, 0);
    const Point3<double> zero = a - step * double(aVal);
    auto at = [&](float v) { return zero + step * double(v); };
    if (!ticks.major.empty()) {
        glPointSize(3.0f);
        glBegin(GL_POINTS);
        for (float v : ticks.major)
            glVertex3dv(at(v).V());
        glEnd();
        for (float v : ticks.labelled)
            GlLabel::drawAtPoint(p, at(v), tickLabel(v, ticks.decimals), style);
        glPointSize(1.0f);
        glBegin(GL_POINTS);
        for (float v : ticks.minor)
            glVertex3dv(at(v).V());
        glEnd();
    }
    glPointSize(6.0f);
    glBegin(GL_POINTS);
    glVertex3dv(a.V());
    glVertex3dv(b.V());
    if (scaled && ticks.zeroMarked)
        glVertex3dv(zero.V());
    glEnd();
    // Changed only now, so the tick labels keep the caller's font and just the two end labels take
    // this weight.
    style.font.setWeight(75);
    GlLabel::drawAtPoint(p, a, endLabel(aVal, ticks.decimals), style);
    GlLabel::drawAtPoint(p, b, endLabel(bVal, ticks.decimals), style);
    glPopAttrib();
}

void DecorateMeshFilter::chooseRulerEdge(const float box[6], const double modelview[16], const double projection[16],
                                         const int viewport[4], int axis, Point3<float> &first, Point3<float> &second)
{
    // Lists the four box edges parallel to each axis, as corner numbers in the scheme of
    // decoCorner(). The two corners of a pair differ only in the bit of that axis and the one with
    // the bit clear comes first. So first always lies at the minimum, which lets drawQuotedBox()
    // pair it with mn[axis].
    static const int kEdges[3][4][2] = {{{0, 1}, {2, 3}, {4, 5}, {6, 7}},
                                        {{0, 2}, {1, 3}, {4, 6}, {5, 7}},
                                        {{0, 4}, {1, 5}, {2, 6}, {3, 7}}};
    const Box3<float> b(Point3<float>(box[0], box[1], box[2]), Point3<float>(box[3], box[4], box[5]));
    const Point3<float> c = b.center();
    double cx = 0, cy = 0, cz = 0;
    gluProject(c[0], c[1], c[2], modelview, projection, viewport, &cx, &cy, &cz);
    axis = std::min(std::max(axis, 0), 2);
    // Starts below any possible distance, so the first edge is taken even when it projects right
    // onto the centre. On a tie the earlier edge in the table stays.
    double best = -1.0;
    for (const auto &edge : kEdges[axis]) {
        float p[3], q[3];
        decoCorner(b, edge[0], p);
        decoCorner(b, edge[1], q);
        double px, py, pz, qx, qy, qz;
        gluProject(p[0], p[1], p[2], modelview, projection, viewport, &px, &py, &pz);
        gluProject(q[0], q[1], q[2], modelview, projection, viewport, &qx, &qy, &qz);
        // Compares edge midpoints with the projected box centre in window coordinates. The
        // farthest edge tends to lie on the outline of the box as seen, which keeps the ruler
        // clear of the mesh.
        const double dist = std::hypot((px + qx) / 2.0 - cx, (py + qy) / 2.0 - cy);
        if (dist > best) {
            best = dist;
            first = Point3<float>(p[0], p[1], p[2]);
            second = Point3<float>(q[0], q[1], q[2]);
        }
    }
}

void DecorateMeshFilter::PImpl::drawQuotedBox(const QFont &font)
{
    const Box3<float> &box = mesh->getBoundingBox();
    glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT |
                 GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    decoStandardBlend();
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    double modelview[16], projection[16];
    int viewport[4];
    // Read before the rulers scale the matrix below, so choosing an edge and measuring its length
    // both use the view of the box itself.
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);

    glColor4ub(192, 192, 192, 255);
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    const float *mn = box.min.V(), *mx = box.max.V();
    for (float z : {mn[2], mx[2]}) {
        glBegin(GL_LINE_LOOP);
        glVertex3f(mn[0], mn[1], z);
        glVertex3f(mx[0], mn[1], z);
        glVertex3f(mx[0], mx[1], z);
        glVertex3f(mn[0], mx[1], z);
        glVertex3f(mn[0], mn[1], z);
        glEnd();
    }
    glBegin(GL_LINES);
    // Bits 0 and 1 of the counter pick x and y, giving the four upright edges that join the two
    // rectangles drawn above.
    for (int corner = 0; corner < 4; ++corner) {
        const float x = corner & 1 ? mx[0] : mn[0], y = corner & 2 ? mx[1] : mn[1];
        glVertex3f(x, y, mn[2]);
        glVertex3f(x, y, mx[2]);
    }
    glEnd();
    glPopAttrib();

    glLineWidth(1.0f);
    glPointSize(3.0f);
    const float corners[6] = {mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]};
    const Point3<float> centre = box.center();
    for (int axis = 0; axis < 3; ++axis) {
        Point3<float> a, b;
        DecorateMeshFilter::chooseRulerEdge(corners, modelview, projection, viewport, axis, a, b);
        glPushMatrix();
        // Moves the ruler away from the box by scaling by 1.15 about its centre on the two other
        // axes. Along its own axis the scale stays 1, so the marks keep lining up with true
        // coordinates.
        float scale[3] = {1.15f, 1.15f, 1.15f}, shift[3] = {0, 0, 0};
        scale[axis] = 1.0f;
        for (int i = 0; i < 3; ++i)
            if (i != axis)
                shift[i] = centre[i] / 1.15f - centre[i];
        glScalef(scale[0], scale[1], scale[2]);
        glTranslatef(shift[0], shift[1], shift[2]);
        double ax, ay, az, bx, by, bz;
        gluProject(a[0], a[1], a[2], modelview, projection, viewport, &ax, &ay, &az);
        gluProject(b[0], b[1], b[2], modelview, projection, viewport, &bx, &by, &bz);
        const float extent = mx[axis] - mn[axis];
        // The spacing depends on how long the edge appears on screen, so the marks thin out as the
        // box gets smaller. A box that is flat on this axis gets spacing 0, and drawQuotedLine()
        // then draws only its two ends.
        const float spacing =
            extent > 0.0f ? CoordinateFrame::tickSpacingFor(float(std::hypot(bx - ax, by - ay)), extent, 30.0f) : 0.0f;
        drawQuotedLine(Point3<double>(a[0], a[1], a[2]), Point3<double>(b[0], b[1], b[2]), mn[axis], mx[axis],
                       spacing, font, 0.0f, false);
        glPopMatrix();
    }
    glPopAttrib();
}

bool DecorateMeshFilter::PImpl::drawColorHistogram(const ColorHistogram &histogram, const QFont &font)
{
    IViewer *v = viewer();
    const int n = histogram.binCount();
    // Every reason to give up is tested before the matrices are touched, so returning false leaves
    // the GL state as it was. The height test also protects the division in the aspect ratio
    // below.
    if (!v || v->height() <= 0 || n <= 0 || histogram.valueCount() <= 0)
        return false;
    const float lo = histogram.rangeMin(), hi = histogram.rangeMax();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The vertical range is 0 to 1 whatever the window size, and the horizontal one grows with the
    // aspect ratio, so positions below are fractions of the window height.
    glOrtho(0, double(v->width()) / v->height(), 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    const int most = histogram.maxCount();
    // One bar per bin with values; an empty bin has no colour and no length.
    glBegin(GL_QUADS);
    for (int i = 0; i < n; ++i) {
        const float value = lo + (hi - lo) * float(i) / float(n);
        // The bin is looked up from the value at the lower edge of the bar, not taken from i, so
        // the bars follow the histogram's own mapping of values to bins.
        const int bin = histogram.binIndex(value);
        Color4b colour;
        if (!histogram.meanColor(bin, colour))
            continue;
        // The bars share the height from 0.1 to 0.9. With 20 bins, bar 5 runs from 0.1 + 0.8 *
        // 0.25 = 0.3 to 0.34.
        const float y0 = 0.1f + 0.8f * float(i) / float(n), y1 = 0.1f + 0.8f * float(i + 1) / float(n);
        // A fraction of 1 gives a bar 0.3 long, and the limit of 0.5 keeps a larger fraction from
        // crossing the window.
        const float x1 = 0.1f + std::min(0.3f * histogram.barFraction(bin), 0.5f);
        glColor4ub(colour[0], colour[1], colour[2], 255);
        glVertex3f(0.1f, y0, 0.0f);
        glVertex3f(x1, y0, 0.0f);
        glVertex3f(x1, y1, 0.0f);
        glVertex3f(0.1f, y1, 0.0f);
    }
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Spans the same heights as the bars, 0.1 to 0.9, so a mark stands beside the bar for its
    // value. Change these numbers together with those in the loop above.
    drawQuotedLine(Point3<double>(0.08, 0.1, 0), Point3<double>(0.08, 0.9, 0), lo, hi, (hi - lo) / 20.0f, font,
                   0.0f, true);
    GlLabel::drawAtPoint(painter(), Point3<float>(0.1f, 0.95f, 0.0f),
                         QStringLiteral("MinV %1 MaxV %2 MaxC %3")
                             .arg(double(histogram.minAdded()))
                             .arg(double(histogram.maxAdded()))
                             .arg(most),
                         GlLabel::Style());
    glPopAttrib();
    // Each matrix stack is popped in its own mode, and GL_MODELVIEW comes last so that it is the
    // current mode when decorate() pops its own matrix.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    return true;
}

QStringList DecorateMeshFilter::cameraInfoLines(const Shotf &shot, int source)
{
    const auto &in = shot.Intrinsics;
    // The negated comparisons also catch NaN. An invalid camera yields this single line instead of
    // the full list, and source serves only to name where the camera came from.
    if (!(in.PixelSizeMm[0] > 0.0f) || !(in.PixelSizeMm[1] > 0.0f)) {
        const char *what = source == 1 ? "Mesh" : source == 2 ? "Raster" : "TrackBall";
        return {QStringLiteral("Current %1 Has an invalid Camera").arg(QLatin1String(what))};
    }
    QStringList lines;
    // Any other camera type adds no line, so the lines after it move up by one. Callers should not
    // rely on fixed line positions.
    if (in.cameraType == 0)
        lines << QStringLiteral("Camera Type: Perspective");
    else if (in.cameraType == 1)
        lines << QStringLiteral("Camera Type: Orthographic");
    const Point3<float> &t = shot.Extrinsics.tra;
    lines << QStringLiteral("ViewPoint %1 %2 %3").arg(double(t[0])).arg(double(t[1])).arg(double(t[2]));
    for (int i = 0; i < 3; ++i) {
        const Point3<float> axis = shot.Axis(i);
        lines << QStringLiteral("axis %1 - %2 %3 %4").arg(i).arg(double(axis[0])).arg(double(axis[1])).arg(double(axis[2]));
    }
    // This is the vertical angle, from sensor height and focal length. With 480 pixels of 0.05 mm
    // the sensor is 24 mm high, and a focal length of 12 mm gives 2 * atan(1), which is 90
    // degrees.
    const double fov = 2.0 * std::atan(double(in.ViewportPx[1]) * in.PixelSizeMm[1] / (2.0 * in.FocalMm)) * 180.0 / M_PI;
    lines << QStringLiteral("Fov %1 ( %2 x %3) ").arg(fov).arg(in.ViewportPx[0]).arg(in.ViewportPx[1]);
    lines << QStringLiteral("Focal Lenght %1 (pxsize %2 x %3) ")
                 .arg(double(in.FocalMm))
                 .arg(double(in.PixelSizeMm[0]))
                 .arg(double(in.PixelSizeMm[1]));
    return lines;
}

void DecorateMeshFilter::PImpl::drawCameraInfo(const Shotf &shot, int source, const QFont &)
{
    const QStringList lines = DecorateMeshFilter::cameraInfoLines(shot, source);
    // The list index doubles as the row number, so the lines stack up in one corner in the order
    // cameraInfoLines() returned them.
    for (int i = 0; i < lines.size(); ++i)
        GlLabel::drawInCorner(painter(), 0, i, lines[i], GlLabel::Style());
}

bool DecorateMeshFilter::PImpl::drawCameras(const QFont &font)
{
    IViewer *v = viewer();
    Document *doc = v ? v->getDocument() : nullptr;
    if (!doc)
        return false;
    const std::shared_ptr<RasterModel> current = doc->currentRaster();
    bool drawn = false;
    // The text appears only when the current raster is in the list and visible; otherwise the
    // result is false and decorate() logs that nothing was drawn. The null test comes first
    // because a null entry would otherwise equal an absent current raster.
    for (const std::shared_ptr<RasterModel> &raster : doc->rasterList())
        if (raster && raster->visible() && raster == current) {
            drawCameraInfo(decoRasterShot(*raster), 2, font);
            drawn = true;
        }
    return drawn;
}

void DecorateMeshFilter::PImpl::drawTexParam(const QFont &font)
{
    IViewer *v = viewer();
    // The container is asked as well as the mask, because the loop below reads f.WT() and needs
    // the coordinates to be present. As these tests precede the matrix changes, this return needs
    // no clean-up.
    if (!v || v->height() <= 0 || !mesh->mask().hasMask(kDecoWedgeTexBit) || !mesh->face.IsWedgeTexCoordEnabled())
        return;
    GlTrimesh *trimesh = decoTrimesh(*mesh);
    const bool textured = trimesh && !trimesh->textureNames.empty();
    const double r = double(v->width()) / v->height();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-r, r, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Places the unit UV square in the upper right quarter of the window. In a 1600 by 800 window
    // r is 2, so u from 0 to 1 covers x from 1 to 1.9, and v covers y from 0 to 0.9.
    glTranslatef(float(r) - 1.0f, 0.0f, 0.0f);
    glScalef(0.9f, 0.9f, 0.9f);
    const QString caption = textured && !mesh->textures.empty()
                                ? QString::fromStdString(mesh->textures.front()) + QStringLiteral("  ")
                                : QStringLiteral("-- no texture --");
    GlLabel::drawAtPoint(painter(), Point3<float>(0.0f, -0.1f, 0.0f), caption, GlLabel::Style());
    GLError::debugOut("DrawTexParam");
    drawQuotedLine(Point3<double>(0, 0, 0), Point3<double>(0, 1, 0), 0.0f, 1.0f, 0.1f, font, 0.0f, true);
    drawQuotedLine(Point3<double>(0, 0, 0), Point3<double>(1, 0, 0), 0.0f, 1.0f, 0.1f, font, 90.0f, false);
    // Opened after the rulers, which save and restore their own state. The full set is needed
    // because the polygon mode and the texture binding change below, and a leaked line mode would
    // turn later surfaces into wireframes.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    decoStandardBlend();
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, trimesh->textureNames.back());
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_TRIANGLES);
    for (TFace &f : mesh->face) {
        if (!decoLiveFace(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            const TexCoord2f &w = f.WT(j);
            const float uv[2] = {w.u, w.v};
            // The same pair serves as texture coordinate and as position, so each triangle lies
            // where it samples the texture. Coordinates outside 0 to 1 are not clipped to the
            // square and draw beyond it.
            glTexCoord2fv(uv);
            glVertex2fv(uv);
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopAttrib();
    // Undoes both pushes and ends in GL_MODELVIEW, as the glPopMatrix() in decorate() expects.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace core
