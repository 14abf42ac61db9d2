#pragma once
#include "foundation/RenderExport.h"
#include "scene/Plane.h"
#include <vector>

namespace core {

// A stack whose top lives outside the vector, so reading the current value is one load.
template <typename T>
class fast_back_stack
{
public:
    fast_back_stack() : _value(), _size(0) {}
    explicit fast_back_stack(const T &value) : _value(value), _size(1) {}

    void clear()
    {
        _stack.clear();
        _size = 0;
    }
    bool empty() const { return _size == 0; }
    unsigned int size() const { return _size; }
    T &back() { return _value; }
    const T &back() const { return _value; }

    void push_back() { push_back(_value); }
    void push_back(const T &value)
    {
        if (_size > 0)
            _stack.push_back(_value);
        _value = value;
        ++_size;
    }
    // Popping the last value keeps it readable; popping an empty stack does nothing.
    void pop_back()
    {
        if (_size == 0)
            return;
        if (!_stack.empty()) {
            _value = _stack.back();
            _stack.pop_back();
        }
        --_size;
    }

    T _value;
    std::vector<T> _stack;
    unsigned int _size;
};

// A convex region: the positive side of every plane. Plane i takes part in a test while bit i of
// the current mask is set; only the first 32 planes can be selected.
class ZY_RENDER_EXPORT Polytope
{
public:
    using ClippingMask = unsigned int;
    using PlaneList = std::vector<Plane>;
    using VertexList = std::vector<Point3<float>>;
    using MaskStack = fast_back_stack<ClippingMask>;
    using Sphere = BoundingSphereImpl<Point3<float>>;

    Polytope();
    explicit Polytope(const PlaneList &planes);
    Polytope(const Polytope &other);
    Polytope &operator=(const Polytope &other);

    void setupMask();
    void set(const PlaneList &planes);
    void add(const Plane &plane);
    void clear();
    void flip();
    void setToUnitFrustum(bool withNear = true, bool withFar = true);
    void setToBoundingBox(const Box3<float> &box);

    PlaneList &getPlaneList() { return m_planeList; }
    const PlaneList &getPlaneList() const { return m_planeList; }
    VertexList &getReferenceVertexList() { return m_referenceVertexList; }
    const VertexList &getReferenceVertexList() const { return m_referenceVertexList; }
    void setReferenceVertexList(const VertexList &vertices);

    ClippingMask &getCurrentMask() { return m_maskStack.back(); }
    ClippingMask getCurrentMask() const { return m_maskStack.back(); }
    MaskStack &getMaskStack() { return m_maskStack; }
    const MaskStack &getMaskStack() const { return m_maskStack; }
    ClippingMask getResultMask() const { return m_resultMask; }
    void setResultMask(ClippingMask mask) { m_resultMask = mask; }
    void pushCurrentMask() { m_maskStack.push_back(m_resultMask); }
    void popCurrentMask() { m_maskStack.pop_back(); }

    // Inside or partly inside; afterwards the result mask holds the planes the volume crosses.
    bool contains(const Sphere &sphere);
    bool contains(const Box3<float> &box);
    bool contains(const VertexList &points);
    bool contains(const Point3<float> &point) const;
    // Wholly inside.
    bool containsAllOf(const Sphere &sphere);
    bool containsAllOf(const Box3<float> &box);
    bool containsAllOf(const VertexList &points);

    void transformProvidingInverse(const Matrix44<float> &inverse);
    // A singular matrix leaves the polytope as it was and returns false.
    bool transform(const Matrix44<float> &matrix);
    // This becomes the source's active planes, moved by the inverse and renumbered from 0.
    void setAndTransformProvidingInverse(const Polytope &source, const Matrix44<float> &inverse);

private:
    template <typename Volume>
    bool containsVolume(const Volume &volume);

    MaskStack m_maskStack;
    ClippingMask m_resultMask = 0;
    PlaneList m_planeList;
    VertexList m_referenceVertexList;
};

} // namespace core
