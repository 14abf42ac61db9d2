/*
 * Creates, finds, fills and deletes named values per face or vertex, kept as OpenMesh properties.
 * A name is resolved to its slot in the mesh's property list, and that slot number is what a
 * handle carries. Bulk writes turn the handle back into the untyped property and go through a byte
 * or int view, which binds only to a few one-byte and four-byte element types. Nothing is cached
 * here: each call searches the list again, so the mesh holds all the state.
 */
#include "mesh/TriAttribute.h"
#include <QtDebug>
#include <cstdint>

namespace core {

namespace {

template <typename T>
void *arrayOf(OpenMesh::BaseProperty *p)
{
    return static_cast<OpenMesh::PropertyT<T> *>(p)->data_vector().data();
}

template <typename T>
bool bind(OpenMesh::BaseProperty *p, void *(*&data)(OpenMesh::BaseProperty *))
{
    if (!dynamic_cast<OpenMesh::PropertyT<T> *>(p))
        return false;
    // Keeps the function, not the address, so the array can be looked up afresh after a resize has
    // moved it. The static_cast inside arrayOf relies on the dynamic_cast above.
    data = &arrayOf<T>;
    return true;
}

template <typename It>
int slotOf(It begin, It end, const std::string &name)
{
    int i = 0;
    // Null entries are slots of removed properties. They are skipped but still counted, because
    // handles are list positions: in {A, null, B}, B is at 2.
    for (It it = begin; it != end; ++it, ++i)
        if (*it && (*it)->name() == name)
            return i;
    return -1;
}

template <typename It>
OpenMesh::BaseProperty *bySize(It begin, It end, const std::string &name, size_t size)
{
    for (It it = begin; it != end; ++it)
        if (*it && (*it)->name() == name && (*it)->element_size() == size)
            return *it;
    return nullptr;
}

template <typename It>
OpenMesh::BaseProperty *atSlot(It begin, It end, int slot)
{
    // An invalid handle has index -1 and ends here. A slot within range can still hold null if its
    // property was removed.
    if (slot < 0 || slot >= int(end - begin))
        return nullptr;
    return *(begin + slot);
}

// Get or add by name, as the property list of the element kind holds it.
template <typename Handle>
bool getOrAdd(TriMeshF *mesh, const std::string &name, Handle &handle, int existing)
{
    // The match was made by name alone. False means the property was already there and keeps its
    // values; true means it was just added.
    if (existing >= 0) {
        handle = Handle(existing);
        return false;
    }
    mesh->add_property(handle, name);
    return true;
}

template <typename Value>
void writeAll(OpenMesh::BaseProperty *p, size_t count, Value value, bool onlyMarker, Value marker)
{
    TriPropertyBytes bytes(p);
    // An element size other than that of the value leaves the property untouched, so a byte value
    // is not written into an int property.
    if (!bytes.isValid() || bytes.elementSize() != sizeof(Value))
        return;
    // Clipped to what the property really holds, so a larger element count from the mesh cannot
    // run past its array.
    count = std::min(count, p->n_elements());
    for (size_t i = 0; i < count; ++i) {
        if constexpr (sizeof(Value) == 1) {
            // With onlyMarker set, only elements equal to the marker change: for marker m and
            // value 7, {m, 3, m} becomes {7, 3, 7}.
            if (!onlyMarker || bytes.byteAt(i) == marker)
                bytes.setByte(i, value);
        } else {
            if (!onlyMarker || bytes.intAt(i) == marker)
                bytes.setInt(i, value);
        }
    }
}

} // namespace

TriPropertyBytes::TriPropertyBytes(OpenMesh::BaseProperty *p) : m_property(p)
{
    if (!p)
        return;
    const size_t size = p->element_size();
    bool ok = false;
    // The size narrows the candidates and the cast proves the type, so a four-byte struct stays
    // unbound. The three char types are distinct in C++, and each needs its own attempt.
    if (size == 1)
        ok = bind<unsigned char>(p, m_data) || bind<signed char>(p, m_data) || bind<char>(p, m_data);
    else if (size == 4)
        ok = bind<int>(p, m_data) || bind<unsigned int>(p, m_data) || bind<float>(p, m_data);
    if (!ok) {
        m_data = nullptr;
        return;
    }
    m_size = size;
}

bool TriAttribute::createAttribute(TriMeshF *mesh, const std::string &name, UCharVertexHandle &handle)
{
    // The mesh is dereferenced for the lookup, so it must not be null.
    return getOrAdd(mesh, name, handle, vertexSlot(*mesh, name));
}
bool TriAttribute::createAttribute(TriMeshF *mesh, const std::string &name, IntVertexHandle &handle)
{
    return getOrAdd(mesh, name, handle, vertexSlot(*mesh, name));
}
bool TriAttribute::createAttribute(TriMeshF *mesh, const std::string &name, UCharFaceHandle &handle)
{
    return getOrAdd(mesh, name, handle, faceSlot(*mesh, name));
}
bool TriAttribute::createAttribute(TriMeshF *mesh, const std::string &name, IntFaceHandle &handle)
{
    return getOrAdd(mesh, name, handle, faceSlot(*mesh, name));
}

bool TriAttribute::createAttribute(TriMeshF *mesh, const std::string &name, SplitNormalsVertexHandle &handle)
{
    if (mesh->get_property_handle(handle, name))
        return false;
    mesh->add_property(handle, name);
    // OpenMesh leaves non-persistent properties out when it saves its own file format.
    mesh->property(handle).set_persistent(false);
    return true;
}

int TriAttribute::vertexSlot(const TriMeshF &mesh, const std::string &name)
{
    return slotOf(mesh.vprops_begin(), mesh.vprops_end(), name);
}

int TriAttribute::faceSlot(const TriMeshF &mesh, const std::string &name)
{
    return slotOf(mesh.fprops_begin(), mesh.fprops_end(), name);
}

namespace {
template <typename Handle>
bool found(int slot, Handle &handle)
{
    // A missing name leaves the caller's handle as it was.
    if (slot < 0)
        return false;
    handle = Handle(slot);
    return true;
}
} // namespace

bool TriAttribute::getFaceAttribute(const std::string &name, UCharFaceHandle &handle) const
{
    return found(faceSlot(*m_mesh, name), handle);
}
bool TriAttribute::getFaceAttribute(const std::string &name, IntFaceHandle &handle) const
{
    return found(faceSlot(*m_mesh, name), handle);
}
bool TriAttribute::getVertexAttribute(const std::string &name, UCharVertexHandle &handle) const
{
    return found(vertexSlot(*m_mesh, name), handle);
}
bool TriAttribute::getVertexAttribute(const std::string &name, IntVertexHandle &handle) const
{
    return found(vertexSlot(*m_mesh, name), handle);
}

bool TriAttribute::hasFaceAttribute(const std::string &name) const
{
    return faceSlot(*m_mesh, name) >= 0;
}

bool TriAttribute::hasVertexAttribute(const std::string &name) const
{
    return vertexSlot(*m_mesh, name) >= 0;
}

OpenMesh::BaseProperty *TriAttribute::findFaceProperty(const std::string &name, size_t size) const
{
    // Several properties may share a name; the size picks the first that fits, and null means none
    // does.
    return bySize(m_mesh->fprops_begin(), m_mesh->fprops_end(), name, size);
}

OpenMesh::BaseProperty *TriAttribute::findVertexProperty(const std::string &name, size_t size) const
{
    return bySize(m_mesh->vprops_begin(), m_mesh->vprops_end(), name, size);
}

namespace {
// Up to three properties of the name go: as a byte, as an int, then whatever is first.
template <typename UCharH, typename IntH, typename Slot>
bool removeNamed(TriMeshF *mesh, const std::string &name, Slot slot, const char *what)
{
    if (slot(name) < 0)
        return true;
    // The name is looked up again before each removal, because removing one property exposes the
    // next with the same name. When none is left the lookup gives -1, the handle is invalid and
    // the step is skipped.
    UCharH u(slot(name));
    if (u.is_valid())
        mesh->remove_property(u);
    IntH i(slot(name));
    if (i.is_valid())
        mesh->remove_property(i);
    UCharH any(slot(name));
    if (any.is_valid())
        mesh->remove_property(any);
    // Success means that the name is gone, which includes a name that was never there. A fourth
    // property of the same name ends in the warning.
    if (slot(name) < 0)
        return true;
    qWarning("TriAttribute::%s - %s", what, name.c_str());
    return false;
}
} // namespace

bool TriAttribute::deleteFaceAttribute(const std::string &name)
{
    return removeNamed<UCharFaceHandle, IntFaceHandle>(
        m_mesh, name, [this](const std::string &n) { return faceSlot(*m_mesh, n); }, "deleteFaceAttribute");
}

bool TriAttribute::deleteVertexAttribute(const std::string &name)
{
    return removeNamed<UCharVertexHandle, IntVertexHandle>(
        m_mesh, name, [this](const std::string &n) { return vertexSlot(*m_mesh, n); }, "deleteVertexAttribute");
}

void TriAttribute::fillFaceAttribute(UCharFaceHandle h, unsigned char v)
{
    // n_faces also counts faces marked deleted until garbage collection, so their slots are filled
    // too. The last argument has no effect while onlyMarker is false.
    writeAll(atSlot(m_mesh->fprops_begin(), m_mesh->fprops_end(), h.idx()), m_mesh->n_faces(), v, false, v);
}
void TriAttribute::fillFaceAttribute(IntFaceHandle h, int v)
{
    writeAll(atSlot(m_mesh->fprops_begin(), m_mesh->fprops_end(), h.idx()), m_mesh->n_faces(), v, false, v);
}
void TriAttribute::fillVertexAttribute(UCharVertexHandle h, unsigned char v)
{
    writeAll(atSlot(m_mesh->vprops_begin(), m_mesh->vprops_end(), h.idx()), m_mesh->n_vertices(), v, false, v);
}
void TriAttribute::fillVertexAttribute(IntVertexHandle h, int v)
{
    writeAll(atSlot(m_mesh->vprops_begin(), m_mesh->vprops_end(), h.idx()), m_mesh->n_vertices(), v, false, v);
}
void TriAttribute::replaceFaceAttribute(UCharFaceHandle h, unsigned char v)
{
    // Only faces still holding the marker take the new value; values set since then survive.
    writeAll(atSlot(m_mesh->fprops_begin(), m_mesh->fprops_end(), h.idx()), m_mesh->n_faces(), v, true,
             NewByteMarker);
}
void TriAttribute::replaceFaceAttribute(IntFaceHandle h, int v)
{
    writeAll(atSlot(m_mesh->fprops_begin(), m_mesh->fprops_end(), h.idx()), m_mesh->n_faces(), v, true,
             NewIntMarker);
}
void TriAttribute::replaceVertexAttribute(UCharVertexHandle h, unsigned char v)
{
    writeAll(atSlot(m_mesh->vprops_begin(), m_mesh->vprops_end(), h.idx()), m_mesh->n_vertices(), v, true,
             NewByteMarker);
}
void TriAttribute::replaceVertexAttribute(IntVertexHandle h, int v)
{
    // Compares whole ints, so a handle whose slot holds a one-byte property changes nothing.
    writeAll(atSlot(m_mesh->vprops_begin(), m_mesh->vprops_end(), h.idx()), m_mesh->n_vertices(), v, true,
             NewIntMarker);
}

} // namespace core
