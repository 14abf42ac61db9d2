/*
 * Draws a triangle mesh with fixed-function OpenGL as points, lines or filled faces. draw() picks
 * the routine for the draw mode and, with the display list hint, records it into a list that is
 * replayed while draw mode and colour mode stay the same. Filling goes through buffer objects,
 * client arrays or immediate mode, depending on the hints, the colour mode and whether the mesh
 * holds deleted elements. updateBuffers() prepares the data of the first two ways, and
 * releaseBuffers() drops the GL buffers so that the next buffer draw uploads them again.
 */
#include "renderers/GlTrimesh.h"
#include "foundation/GLUtil.h"
#include "mesh/Mesh.h"
#include "meshproc/NormalSplit.h"
#include <GL/glext.h>
#include <QOpenGLContext>
#include <cmath>
#include <cstring>

namespace core {

// ---------------------------------------------------------------- BufferEntryPoints

bool BufferEntryPoints::resolve()
{
    // The choice is made once, and later calls only report whether the functions were found.
    // Without a context nothing is recorded, so a later call tries again.
    if (chosen)
        return genBuffers != nullptr;
    QOpenGLContext *ctx = CurrentGLContext();
    if (!ctx)
        return false;
    chosen = true;
    const QPair<int, int> v = ctx->format().version();
    // Buffer objects are core from 1.5 on: versions 1.5 and 2.1 take the plain names, while 1.4
    // needs the extension and takes names such as glGenBuffersARB.
    const bool core15 = v.first > 1 || (v.first == 1 && v.second >= 5);
    const char *suffix = core15 ? "" : (ctx->hasExtension("GL_ARB_vertex_buffer_object") ? "ARB" : nullptr);
    if (!suffix)
        return false;
    auto fn = [&](const char *name) { return ctx->getProcAddress(QByteArray(name) + suffix); };
    genBuffers = reinterpret_cast<GenBuffersFn>(fn("glGenBuffers"));
    bindBuffer = reinterpret_cast<BindBufferFn>(fn("glBindBuffer"));
    bufferData = reinterpret_cast<BufferDataFn>(fn("glBufferData"));
    deleteBuffers = reinterpret_cast<DeleteBuffersFn>(fn("glDeleteBuffers"));
    isBuffer = reinterpret_cast<IsBufferFn>(fn("glIsBuffer"));
    // All five functions or none: a partial set is wiped, so that testing genBuffers is enough
    // later. The reset clears chosen too, hence it is set again.
    if (!genBuffers || !bindBuffer || !bufferData || !deleteBuffers || !isBuffer) {
        *this = BufferEntryPoints();
        chosen = true;
        return false;
    }
    // Not part of the required set, so it may be null even when resolve() returns true.
    bufferSubData = reinterpret_cast<BufferSubDataFn>(fn("glBufferSubData"));
    BufferIdGenerator::SetFunction(genBuffers);
    return true;
}

// ---------------------------------------------------------------- point state

float EyeDistanceOf(const Point3<float> &p)
{
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    float e[4];
    // GL stores the matrix by columns, so row r is m[r], m[4 + r], m[8 + r], m[12 + r]. With no
    // rotation and a translation of (0, 0, -5), the origin maps to (0, 0, -5, 1) and the result is
    // 5.
    for (int r = 0; r < 4; ++r)
        e[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    if (e[3] != 0.0f) {
        e[0] /= e[3];
        e[1] /= e[3];
        e[2] /= e[3];
    }
    return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
}

void SetPointState(float size, bool round, bool attenuate, float eyeDistance)
{
    if (round)
        glEnable(GL_POINT_SMOOTH);
    else
        glDisable(GL_POINT_SMOOTH);
    glPointSize(size);
    QOpenGLContext *ctx = CurrentGLContext();
    using ParameterfvFn = void (*)(GLenum, const GLfloat *);
    using ParameterfFn = void (*)(GLenum, GLfloat);
    auto fv = ctx ? reinterpret_cast<ParameterfvFn>(ctx->getProcAddress("glPointParameterfv")) : nullptr;
    auto f = ctx ? reinterpret_cast<ParameterfFn>(ctx->getProcAddress("glPointParameterf")) : nullptr;
    // The size is already set above, so without these entry points the points are still drawn,
    // just without attenuation.
    if (!fv || !f)
        return;
    if (!attenuate) {
        // These factors mean a scale of 1 at every distance and undo an attenuation set by an
        // earlier call.
        const GLfloat none[3] = {1, 0, 0};
        fv(GL_POINT_DISTANCE_ATTENUATION, none);
        glPointSize(size);
        return;
    }
    // A mesh at the eye would give an infinite factor.
    const float d = eyeDistance > 1e-6f ? eyeDistance : 1e-6f;
    // GL scales the size by the square root of 1 / (a + b * dist + c * dist * dist). With only c
    // set, a point at distance d keeps its size: for d = 10, c is 0.01, and a point at 20 gets
    // sqrt(1 / 4), half the size. The two limits below keep the result between 1 and 16.
    const GLfloat quadratic[3] = {0, 0, 1.0f / (d * d)};
    fv(GL_POINT_DISTANCE_ATTENUATION, quadratic);
    f(GL_POINT_SIZE_MAX, 16);
    f(GL_POINT_SIZE_MIN, 1);
}

// ---------------------------------------------------------------- GlTrimesh

Point3<float> GlTrimesh::pickSplitNormal(const Point3<float> &faceNormal, const std::vector<Point3<float>> &normals)
{
    return PickSplitNormal(normals, faceNormal, faceNormal);
}

float GlTrimesh::eyeDistance() const
{
    return mesh ? EyeDistanceOf(mesh->getBoundingBox().center()) : 0.0f;
}

void GlTrimesh::draw(DrawMode dm, ColorMode cm, TextureMode tm)
{
    if (!mesh)
        return;
    const bool cached = hasHint(HintDisplayList);
    if (cached) {
        if (dm == cachedDrawMode && cm == cachedColorMode && listValid && displayList > 0) {
            glCallList(GLuint(displayList));
            return;
        }
        if (displayList == -1)
            displayList = DisplayListIdGenerator::GenId();
        // No list name could be had. Going back to -1 makes the next draw ask again; this one
        // draws nothing.
        if (displayList <= 0) {
            displayList = -1;
            return;
        }
        listValid = true;
        // GL_COMPILE records without drawing, which is why the list is called once after
        // glEndList().
        glNewList(GLuint(displayList), GL_COMPILE);
    }
    glPushMatrix();
    switch (dm) {
    case DMPoints:
        drawPointCloud(NormalPerVertex, cm);
        break;
    case DMWire:
        drawWire(NormalPerVertex, cm);
        break;
    case DMHidden:
        drawHidden();
        break;
    case DMFlat:
        drawFill(NormalPerFace, cm, tm);
        break;
    case DMSmooth:
        drawFill(NormalPerVertex, cm, tm);
        break;
    case DMFlatWire:
        drawFlatWire(NormalPerFace, cm, tm);
        break;
    default:
        break;
    }
    glPopMatrix();
    if (cached) {
        cachedDrawMode = dm;
        cachedColorMode = cm;
        glEndList();
        glCallList(GLuint(displayList));
    }
}

void GlTrimesh::bindTexture(int textureIndex)
{
    // An index outside the table turns texturing off, so that the faces that follow do not show
    // the texture bound before.
    if (textureIndex >= 0 && size_t(textureIndex) < textureNames.size()) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textureNames[size_t(textureIndex)]);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

void GlTrimesh::drawFill(int nm, int cm, int tm)
{
    if (!mesh || mesh->liveFaceCount() == 0)
        return;
    Mesh &m = *mesh;
    if (tm == TMPerWedge || tm == TMPerWedgeMulti)
        glDisable(GL_TEXTURE_2D);
    // The array paths read the containers directly: they need a compact mesh.
    const bool compact = m.liveVertexCount() == m.vert.size() && m.liveFaceCount() == m.face.size();
    // Positions and normals sit inside whole vertex records, so the pointers step from record to
    // record.
    const GLsizei stride = GLsizei(sizeof(TVertex));
    const bool plainColour = cm == CMNone || cm == CMPerMesh;
    if (hasHint(HintBufferObject) && compact) {
        if (!buffersBuilt || buffersReleased)
            updateBuffers();
        // updateBuffers() may have uploaded nothing, for instance when the buffer functions are
        // absent. The draw then goes on to the ways below, as it does for colours per vertex or
        // per face.
        if (plainColour && buffersBuilt && m_gl.bindBuffer) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
            if (nm == NormalPerVertex)
                glEnableClientState(GL_NORMAL_ARRAY);
            m_gl.bindBuffer(GL_ARRAY_BUFFER, bufferNames[0]);
            // While a buffer is bound the pointer argument is a byte offset, so null means its
            // start. The upload begins at the first vertex's position, so no further offset is
            // needed.
            glVertexPointer(3, GL_FLOAT, stride, nullptr);
            if (nm == NormalPerVertex) {
                m_gl.bindBuffer(GL_ARRAY_BUFFER, bufferNames[1]);
                glNormalPointer(GL_FLOAT, stride, nullptr);
            }
            m_gl.bindBuffer(GL_ARRAY_BUFFER, bufferNames[2]);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
            m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, bufferNames[3]);
            glDrawElements(GL_TRIANGLES, GLsizei(indexArray.size()), GL_UNSIGNED_INT, nullptr);
            // Both targets must be unbound: with a buffer left bound, the addresses given by the
            // client array paths would be read as offsets into it.
            m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            m_gl.bindBuffer(GL_ARRAY_BUFFER, 0);
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_COLOR_ARRAY);
            glDisableClientState(GL_NORMAL_ARRAY);
            return;
        }
    }
    if (hasHint(HintVertexArray)) {
        if (!plainColour || !compact || m.vert.empty())
            return;
        // Three indices per face, so 200 faces need 600 entries; another size means the array is
        // missing or belongs to a different face count. It is rebuilt once, and if the size still
        // differs nothing is drawn.
        if (indexArray.size() != m.face.size() * 3)
            updateBuffers();
        if (indexArray.size() != m.face.size() * 3)
            return;
        if (nm == NormalPerVertex) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, stride, m.vert[0].N().V());
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, m.vert[0].P().V());
        glDrawElements(GL_TRIANGLES, GLsizei(indexArray.size()), GL_UNSIGNED_INT, indexArray.data());
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        return;
    }
    // Tested after the array paths, so this hint holds back immediate-mode filling only.
    if (hasHint(HintSkipFill))
        return;
    const bool wedgeTex = (tm == TMPerWedge || tm == TMPerWedgeMulti) && m.face.IsWedgeTexCoordEnabled();
    const bool vertexTex = tm == TMPerVert && m.vert.IsTexCoordEnabled();
    const bool faceColors = cm == CMPerFace && m.face.IsColorEnabled();
    int texture = -1;
    if (tm == TMPerWedgeMulti && wedgeTex && m.face.size() != 0) {
        texture = m.face[0].WT(0).n;
        bindTexture(texture);
    } else if (tm == TMPerWedge) {
        glEnable(GL_TEXTURE_2D);
    } else if (tm == TMPerVert && !textureNames.empty()) {
        bindTexture(0);
    }
    // One snapshot for the whole draw: a loader thread may publish a new map meanwhile.
    const NormalSplit *split = m.getNormalSplit();
    const std::shared_ptr<const NormalSplit::SplitNormalsMap> splitNormals = split ? split->snapshot() : nullptr;
    const bool deletedShown = m.getFaceDeleteRender();
    glBegin(GL_TRIANGLES);
    for (TFace &f : m.face) {
        // Deleted faces pass when the mesh asks for them, but a face with a missing corner is
        // skipped in either case.
        if ((f.IsD() && !deletedShown) || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        // A texture cannot be bound between glBegin and glEnd, so the batch is closed and opened
        // again when the texture changes. The first corner decides for the whole face.
        if (tm == TMPerWedgeMulti && wedgeTex && f.WT(0).n != texture) {
            glEnd();
            texture = f.WT(0).n;
            bindTexture(texture);
            glBegin(GL_TRIANGLES);
        }
        if (nm == NormalPerFace)
            glNormal3fv(f.N().V());
        if (faceColors)
            glColor4ubv(f.C().data());
        // A zero face normal gives no direction to choose a split normal by, so such a face keeps
        // its vertex normals.
        const bool faceNormalSet = f.N()[0] != 0.0f || f.N()[1] != 0.0f || f.N()[2] != 0.0f;
        for (int j = 0; j < 3; ++j) {
            TVertex &v = *f.V(j);
            if (nm == NormalPerVertex) {
                Point3<float> n = v.N();
                if (splitNormals && faceNormalSet) {
                    // The map is keyed by vertex index; a vertex without an entry keeps its own
                    // normal.
                    auto it = splitNormals->find(int(v.Index()));
                    if (it != splitNormals->end())
                        n = pickSplitNormal(f.N().normalized(), it->second);
                }
                glNormal3fv(n.V());
            } else if (nm == NormalPerWedge) {
                // The mesh keeps no wedge normals: its face normal stands for them.
                glNormal3fv(f.N().V());
            }
            if (cm == CMPerVert)
                glColor4ubv(v.C().data());
            if (vertexTex)
                glTexCoord2f(v.T().u, v.T().v);
            else if (wedgeTex)
                glTexCoord2f(f.WT(j).u, f.WT(j).v);
            glVertex3fv(v.P().V());
        }
    }
    glEnd();
}

void GlTrimesh::drawWire(int nm, int cm)
{
    if (!mesh)
        return;
    if (hasHint(HintWireEdges)) {
        drawEdges(nm, cm);
    } else {
        // Filling in line mode gives the wires. The push restores the polygon mode, which would
        // otherwise turn later fills into lines.
        glPushAttrib(GL_POLYGON_BIT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        drawFill(nm, cm, TMNone);
        glPopAttrib();
    }
    // Reached further only by a mesh without live faces, for which the fill above drew nothing.
    // Its edge elements become plain lines, unlit because no normals are sent.
    if (mesh->liveFaceCount() != 0 || mesh->edge.empty())
        return;
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glBegin(GL_LINES);
    for (const TEdge &e : mesh->edge) {
        if (!e.V(0) || !e.V(1))
            continue;
        glVertex3fv(e.V(0)->P().V());
        glVertex3fv(e.V(1)->P().V());
    }
    glEnd();
    glPopAttrib();
}

void GlTrimesh::drawHidden()
{
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The first pass writes depth only, pushed slightly away from the eye. The lines of the second
    // pass then win against the faces they lie on but stay hidden behind nearer ones; without the
    // offset they would break up.
    glPolygonOffset(1, 1);
    glDisable(GL_LIGHTING);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    drawFill(NormalNone, CMNone, TMNone);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_LIGHTING);
    // The pushed groups do not include the colour mask, so the pop would not bring it back. It
    // must be on again before the wires are drawn.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    drawWire(NormalPerVertex, CMNone);
    glPopAttrib();
}

void GlTrimesh::drawFlatWire(int nm, int cm, int tm)
{
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
    drawFill(nm, cm, tm);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_COLOR_MATERIAL);
    // Under lighting a glColor call counts only through colour material, so this makes the grey
    // below reach the lines. The pop restores the current colour and the material.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glColor3f(0.3f, 0.3f, 0.3f);
    drawWire(nm, CMNone);
    glPopAttrib();
}

void GlTrimesh::drawPointCloud(int nm, int cm)
{
    if (!mesh)
        return;
    // Points read the vertex container; the buffers are made again by the next buffer draw.
    if (hasHint(HintBufferObject))
        releaseBuffers();
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT);
    SetPointState(pointSize, roundPoints > 0, pointAttenuation > 0, pointAttenuation > 0 ? eyeDistance() : 0.0f);
    Mesh &m = *mesh;
    // With no deleted vertices the container can be sent as one array. Otherwise drawPoints()
    // sends the vertices one by one and leaves the deleted ones out.
    if (m.liveVertexCount() == m.vert.size()) {
        if (!m.vert.empty()) {
            const GLsizei stride = GLsizei(sizeof(TVertex));
            if (nm == NormalPerVertex) {
                glEnableClientState(GL_NORMAL_ARRAY);
                glNormalPointer(GL_FLOAT, stride, m.vert[0].N().V());
            }
            if (cm == CMPerVert) {
                glEnableClientState(GL_COLOR_ARRAY);
                glColorPointer(4, GL_UNSIGNED_BYTE, stride, m.vert[0].C().data());
            }
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, stride, m.vert[0].P().V());
            glDrawArrays(GL_POINTS, 0, GLsizei(m.vert.size()));
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_COLOR_ARRAY);
            glDisableClientState(GL_NORMAL_ARRAY);
        }
    } else {
        drawPoints(nm, cm);
    }
    glPopAttrib();
}

void GlTrimesh::drawPoints(int nm, int cm)
{
    if (!mesh)
        return;
    glBegin(GL_POINTS);
    for (TVertex &v : mesh->vert) {
        if (v.IsD())
            continue;
        if (nm == NormalPerVertex)
            glNormal3fv(v.N().V());
        if (cm == CMPerVert)
            glColor4ubv(v.C().data());
        glVertex3fv(v.P().V());
    }
    glEnd();
}

// Every colour source draws: the edge decoration sets its line colour first and passes none.
void GlTrimesh::drawEdges(int nm, int)
{
    if (!mesh)
        return;
    static const int kFaux[3] = {ElementFlags::FauxEdge0, ElementFlags::FauxEdge1, ElementFlags::FauxEdge2};
    glBegin(GL_LINES);
    for (TFace &f : mesh->face) {
        if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        if (nm == NormalPerFace)
            glNormal3fv(f.N().V());
        for (int e = 0; e < 3; ++e) {
            // Edge e joins corners e and (e + 1) % 3, so edge 2 runs from corner 2 back to corner
            // 0. A faux edge is not drawn, and an edge shared by two faces is sent once for each.
            if (f.Flags() & kFaux[e])
                continue;
            for (int j : {e, (e + 1) % 3}) {
                if (nm == NormalPerVertex)
                    glNormal3fv(f.V(j)->N().V());
                else if (nm == NormalPerWedge)
                    glNormal3fv(f.N().V());
                glVertex3fv(f.V(j)->P().V());
            }
        }
    }
    glEnd();
}

void GlTrimesh::updateBuffers()
{
    if (!mesh || !hasHint(HintVertexArray | HintBufferObject) || updating)
        return;
    // Turns a call made while an update is running into a no-op; it has to be cleared again at the
    // end.
    updating = true;
    Mesh &m = *mesh;
    indexArray.clear();
    indexArray.reserve(m.face.size() * 3);
    for (const TFace &f : m.face) {
        // A missing corner becomes index 0, so that each face keeps exactly three entries, as the
        // size test in drawFill() expects.
        for (int j = 0; j < 3; ++j)
            indexArray.push_back(f.V(j) ? int(f.V(j)->Index()) : 0);
    }
    colorArray.resize(m.vert.size() * 4);
    // Colours are packed four bytes each without gaps, so their pointer uses stride 0 while
    // positions and normals use the record size.
    for (size_t i = 0; i < m.vert.size(); ++i)
        std::memcpy(&colorArray[i * 4], m.vert[i].C().data(), 4);
    if (hasHint(HintBufferObject) && m_gl.resolve() && !m.vert.empty()) {
        // glIsBuffer is false for 0 and for names never bound, so the first upload makes all four
        // names and later ones refill the same buffers. Their order is positions, normals,
        // colours, indices, and drawFill() relies on it.
        if (!m_gl.isBuffer(bufferNames[1]))
            m_gl.genBuffers(4, bufferNames);
        const std::ptrdiff_t bytes = std::ptrdiff_t(m.vert.size() * sizeof(TVertex));
        m_gl.bindBuffer(GL_ARRAY_BUFFER, bufferNames[0]);
        m_gl.bufferData(GL_ARRAY_BUFFER, bytes, m.vert[0].P().V(), bufferUsage);
        // Positions and normals are read at the record stride: the normal copy starts at the
        // first normal and stops short of the last record's tail.
        const std::ptrdiff_t normalOffset =
            reinterpret_cast<const char *>(m.vert[0].N().V()) - reinterpret_cast<const char *>(m.vert[0].P().V());
        m_gl.bindBuffer(GL_ARRAY_BUFFER, bufferNames[1]);
        // If a record had 48 bytes with the normal 12 bytes after the position, 100 vertices would
        // take 4800 bytes and this copy 4788. The last normal would start at 99 * 48 = 4752 and
        // end at 4764, inside the copy.
        m_gl.bufferData(GL_ARRAY_BUFFER, bytes - (normalOffset > 0 ? normalOffset : 0), m.vert[0].N().V(),
                        bufferUsage);
        m_gl.bindBuffer(GL_ARRAY_BUFFER, bufferNames[2]);
        m_gl.bufferData(GL_ARRAY_BUFFER, std::ptrdiff_t(colorArray.size()), colorArray.data(), bufferUsage);
        m_gl.bindBuffer(GL_ARRAY_BUFFER, 0);
        m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, bufferNames[3]);
        m_gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, std::ptrdiff_t(indexArray.size() * sizeof(int)), indexArray.data(),
                        bufferUsage);
        m_gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        // Set only after an upload, since drawFill() takes the buffer path on the strength of
        // these two flags.
        buffersBuilt = true;
        buffersReleased = false;
    }
    updating = false;
}

void GlTrimesh::releaseBuffers()
{
    if (!hasHint(HintBufferObject) || buffersReleased)
        return;
    if (m_gl.resolve()) {
        // Zeroed names fail the glIsBuffer test in updateBuffers(), so the next upload makes a new
        // set.
        for (unsigned int &name : bufferNames) {
            if (name && m_gl.isBuffer(name))
                m_gl.deleteBuffers(1, &name);
            name = 0;
        }
    }
    buffersReleased = true;
    buffersBuilt = false;
}

} // namespace core
