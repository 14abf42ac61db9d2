/*
 * Keeps an OpenMesh triangle mesh in step with what is derived from it: bounding box, normals,
 * split normals, search tree and renderer. After an edit dirtyMesh takes a set of bits and
 * refreshes the chosen parts in a fixed order, as later steps use what earlier ones prepared.
 * Colour and opacity are held both in the renderer's material and in the vertex colours, so the
 * setters write both and then mark the renderer dirty. The splitters and the opacity live in
 * PImpl.
 */
#include "mesh/CTriMesh.h"
#include "mesh/TriMeshFilter.h"
#include "renderers/TriMeshRender.h"
#include "meshproc/NormalSplit2.h"
#include <limits>

namespace core {

class CTriMesh::PImpl
{
public:
    // The splitter gets a raw pointer to the mesh, so it must not outlive it.
    explicit PImpl(CTriMesh *owner) : ownerMesh(owner), normalSplit(std::make_shared<NormalSplit2>(owner)) {}
    ~PImpl()
    {
        normalSplitSpace.reset();
        normalSplit.reset();
    }

    float opacity = 1.0f;
    CTriMesh *ownerMesh;
    std::shared_ptr<NormalSplit2> normalSplit;
    std::shared_ptr<NormalSplit2Space> normalSplitSpace;
};

namespace {
// Skips null entries, which OpenMesh leaves in its property list where a property was removed.
template <typename Container>
CTriMesh::PropertyList propertyList(Container begin, Container end)
{
    CTriMesh::PropertyList out;
    for (auto it = begin; it != end; ++it)
        if (*it)
            out.push_back({QString::fromStdString((*it)->name()), unsigned((*it)->element_size())});
    return out;
}
} // namespace

CTriMesh::CTriMesh()
{
    m_isMesh = false;
    m_isTriMesh = true;
    d = std::make_shared<PImpl>(this);
    auto render = std::make_shared<TriMeshRender>();
    setRender(render);
    render->setDrawable(this);
    TriMeshFilter(this).initParameters();
    addPara("ClassName", QString("TriMesh"));
    addPara("AverEdgeLength", 0.0f);
}

// Releases the splitters while the OpenMesh base they point to still exists.
CTriMesh::~CTriMesh()
{
    d.reset();
}

// Bits combine freely: DirtyStatus | DirtyRender is 0xa, which requests the status properties and
// refreshes the renderer but leaves box, normals and tree alone. Status comes before normals so
// that the normal step can tell deleted faces apart.
void CTriMesh::dirtyMesh(int bits)
{
    if (bits & DirtyBox)
        dirtyBounding();
    dirtyBound((bits & (DirtyNormals | DirtyTree | DirtyBox)) != 0);
    if (bits & DirtyStatus) {
        // OpenMesh counts requests, so asking only when the property is absent keeps repeated
        // calls from raising the count.
        if (!has_vertex_status())
            request_vertex_status();
        if (!has_face_status())
            request_face_status();
    }
    if ((bits & DirtyNormals) && has_face_normals()) {
        const bool status = has_face_status();
        // all_faces also visits faces marked deleted but not yet collected; these are skipped.
        // Without face status no face can be marked, so each one is computed.
        for (auto f : all_faces())
            if (!status || !this->status(f).deleted())
                set_normal(f, calc_face_normal(f));
        updateVertexAndHalfedgeNormals();
    }
    if (bits & DirtyTree)
        dirtyTree(false);
    if (bits & DirtySplit)
        dirtyNormalSplit();
    if (bits & DirtyRender) {
        if (!has_face_status())
            request_face_status();
        if (std::shared_ptr<DrawableRender> r = render())
            r->dirtyRender();
    }
}

void CTriMesh::updateVertexAndHalfedgeNormals()
{
    if (has_vertex_normals())
        for (auto v : all_vertices()) {
            Normal n;
            calc_vertex_normal_correct(v, n);
            set_normal(v, n);
        }
    if (has_halfedge_normals())
        update_halfedge_normals(0.8);
}

void CTriMesh::updateNormals()
{
    if (!has_face_normals())
        return;
    update_face_normals();
    updateVertexAndHalfedgeNormals();
}

// Recomputes the box at once. It starts inverted so that the first point sets both ends; a default
// Box3 would hold its minimum at 1 for points beyond 1. Points (1,2,3) and (4,0,5) give (1,0,3) to
// (4,2,5). A mesh without vertices keeps the inverted box, which isNull reports as empty.
void CTriMesh::dirtyBounding()
{
    const float big = std::numeric_limits<float>::max();
    Box3<float> box(Point3<float>(big, big, big), Point3<float>(-big, -big, -big));
    // The whole array, deleted vertices included.
    const auto &pts = property(points_pph()).data_vector();
    for (const Point &p : pts)
        for (int i = 0; i < 3; ++i) {
            box.min[i] = std::min(box.min[i], p[i]);
            box.max[i] = std::max(box.max[i], p[i]);
        }
    setBoundingBox(box);
}

Box3<float> CTriMesh::computeBoundingBox()
{
    dirtyBounding();
    return m_bbox;
}

// The parameter picks one splitter for the whole mesh or one set per space. The set is created on
// first use with a full update; later calls refresh only its dirty spaces. Turning the parameter
// off keeps the set for later.
void CTriMesh::dirtyNormalSplit()
{
    if (!valueBool("__UseMultiNormalSpace__")) {
        d->normalSplit->update();
        return;
    }
    if (d->normalSplitSpace) {
        d->normalSplitSpace->updateDirtySpaces();
        return;
    }
    d->normalSplitSpace = std::make_shared<NormalSplit2Space>(this);
    d->normalSplitSpace->updateSpaces();
}

void CTriMesh::clearNormalsMap()
{
    d->normalSplit->clearNormalsMap();
    // The set is emptied but not released, so the next update in that mode takes the dirty-spaces
    // path.
    if (d->normalSplitSpace)
        d->normalSplitSpace->clear();
}

NormalSplit2 *CTriMesh::getNormalSplit() const
{
    return d->normalSplit.get();
}

NormalSplit2Space *CTriMesh::getNormalSplitSpace() const
{
    return d->normalSplitSpace.get();
}

bool CTriMesh::hasSplitNormals() const
{
    // Both conditions are needed: the set may outlast its mode, and the mode may be on before the
    // first split update has created the set.
    if (d->normalSplitSpace && valueBool("__UseMultiNormalSpace__"))
        return d->normalSplitSpace->hasSplitNormals();
    return d->normalSplit->hasSplitNormals();
}

float CTriMesh::getFeatuerAngle() const
{
    return d->normalSplit->getFeatureAngle();
}

void CTriMesh::setFeatureAngle(float degrees)
{
    d->normalSplit->setFeatureAngle(degrees);
}

void CTriMesh::fillVertexColor(const Color4<float> &c)
{
    if (!has_vertex_colors())
        request_vertex_colors();
    const Color color(c[0], c[1], c[2], c[3]);
    for (auto &vc : property(vertex_colors_pph()).data_vector())
        vc = color;
}

void CTriMesh::setVertexAlpha(float alpha)
{
    // Without vertex colours there is nothing to change; writing them unrequested is undefined.
    if (!has_vertex_colors())
        return;
    for (auto &vc : property(vertex_colors_pph()).data_vector())
        vc[3] = alpha;
}

// Works without a renderer too: opacity and vertex colours are still stored. The renderer is
// marked dirty only after the colours are filled.
void CTriMesh::setColor(const Color4<float> &c)
{
    d->opacity = c[3];
    std::shared_ptr<DrawableRender> r = render();
    if (r) {
        r->material().setColor(c[0], c[1], c[2]);
        r->material().setOpacity(c[3]);
    }
    fillVertexColor(c);
    if (r)
        r->dirtyRender();
}

void CTriMesh::setColor(const std::vector<OpenMesh::VertexHandle> &vertices, const Color4<float> &c)
{
    if (!has_vertex_colors())
        request_vertex_colors();
    const Color color(c[0], c[1], c[2], c[3]);
    for (const auto &v : vertices)
        set_color(v, color);
    std::shared_ptr<DrawableRender> r = render();
    if (!r)
        return;
    // In another colour mode the new vertex colours would not be used, so the renderer is switched
    // to per-vertex colouring.
    if (r->mode().colorMode == CMPerVert)
        r->dirtyRender();
    else
        r->setColorMode(CMPerVert);
}

void CTriMesh::setOpacity(float alpha)
{
    d->opacity = alpha;
    std::shared_ptr<DrawableRender> r = render();
    if (!r)
        return;
    r->material().setOpacity(alpha);
    const RenderMethod method = r->mode().renderMethod;
    // The VBO methods get the alpha in the vertex colours under any colour mode. The others get it
    // only when the colour is not per mesh, so CMPerMesh there leaves the vertex alphas as they
    // are.
    if (method == RM_VBO || method == RM_VBO_DYNAMIC)
        setVertexAlpha(alpha);
    else if (r->mode().colorMode != CMPerMesh)
        setVertexAlpha(alpha);
    r->dirtyRender();
}

float CTriMesh::getOpacity() const
{
    return d->opacity;
}

// Without a renderer nothing changes, vertex colours included. The fill colour is read back from
// the renderer's material after it has been set.
void CTriMesh::setMaterial(const MaterialData &material)
{
    std::shared_ptr<DrawableRender> r = render();
    if (!r)
        return;
    r->setMaterial(material);
    fillVertexColor(r->material().getColor());
}

CTriMesh::PropertyList CTriMesh::vertexProperties() const
{
    return propertyList(vprops_begin(), vprops_end());
}

CTriMesh::PropertyList CTriMesh::faceProperties() const
{
    return propertyList(fprops_begin(), fprops_end());
}

} // namespace core
