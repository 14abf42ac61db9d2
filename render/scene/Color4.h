/*
 * A four-component colour kept as one r, g, b, a array, so data() suits GL calls that take four
 * components; arithmetic includes alpha, and comparison is exact.
 */
#pragma once

namespace core {

// RGBA colour; for floats 1 means full intensity or fully opaque.
template <typename T>
class Color4
{
public:
    // All zero, which is fully transparent black.
    Color4() : v{T(0), T(0), T(0), T(0)} {}
    Color4(T r, T g, T b, T a) : v{r, g, b, a} {}

    T &operator[](int i) { return v[i]; }
    const T &operator[](int i) const { return v[i]; }
    T &r() { return v[0]; }
    T &g() { return v[1]; }
    T &b() { return v[2]; }
    T &a() { return v[3]; }
    const T &r() const { return v[0]; }
    const T &g() const { return v[1]; }
    const T &b() const { return v[2]; }
    const T &a() const { return v[3]; }
    const T *data() const { return v; }
    T *data() { return v; }

    void set(T r, T g, T b, T a)
    {
        v[0] = r;
        v[1] = g;
        v[2] = b;
        v[3] = a;
    }
    // Nothing is clamped: floats may pass 1, and bytes wrap, so 200 + 100 = 300 comes back as 44.
    Color4 operator+(const Color4 &o) const
    {
        return Color4(v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2], v[3] + o.v[3]);
    }
    Color4 operator-(const Color4 &o) const
    {
        return Color4(v[0] - o.v[0], v[1] - o.v[1], v[2] - o.v[2], v[3] - o.v[3]);
    }
    // The factor has the component type, so for bytes 0.5 would turn into 0 before the
    // multiplication.
    Color4 operator*(T s) const { return Color4(v[0] * s, v[1] * s, v[2] * s, v[3] * s); }

    bool operator==(const Color4 &o) const
    {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3];
    }
    bool operator!=(const Color4 &o) const { return !(*this == o); }

private:
    T v[4];
};

using Color4f = Color4<float>;
using Color4b = Color4<unsigned char>;

} // namespace core
