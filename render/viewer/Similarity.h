#pragma once
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "mesh/Quaternion.h"

namespace core {

// A rotation, a translation and a uniform scale: a point p goes to sca * rot(p + tra).
template <typename T>
class Similarity
{
public:
    Similarity() = default;
    Similarity(const Quaternion<T> &r, const Point3<T> &t, T s) : rot(r), tra(t), sca(s) {}

    void SetIdentity()
    {
        rot = Quaternion<T>();
        tra = Point3<T>(0, 0, 0);
        sca = T(1);
    }
    Matrix44<T> Matrix() const
    {
        Matrix44<T> s, t;
        s.setScale(sca, sca, sca);
        t.setTranslate(tra);
        return s * rot.toMatrix() * t;
    }
    Matrix44<T> InverseMatrix() const
    {
        Matrix44<T> s, t;
        s.setScale(T(1) / sca, T(1) / sca, T(1) / sca);
        t.setTranslate(-tra);
        return t * rot.conjugate().toMatrix() * s;
    }
    bool isFinite() const
    {
        return std::isfinite(rot[0]) && std::isfinite(rot[1]) && std::isfinite(rot[2]) && std::isfinite(rot[3]) &&
               tra.isFinite() && std::isfinite(sca);
    }
    bool operator==(const Similarity &o) const { return rot == o.rot && tra == o.tra && sca == o.sca; }
    bool operator!=(const Similarity &o) const { return !(*this == o); }

    Quaternion<T> rot;
    Point3<T> tra{0, 0, 0};
    T sca = T(1);
};

using Similarityf = Similarity<float>;

// What the trackball reads of the OpenGL state: the matrices (row by row) and the viewport.
template <typename T>
class View
{
public:
    void SetView(const Matrix44<T> &projection, const Matrix44<T> &modelview, const int vp[4])
    {
        proj = projection;
        model = modelview;
        for (int i = 0; i < 4; ++i)
            viewport[i] = vp[i];
        matrix = proj * model;
        inverse = matrix.inverse();
    }
    // The eye in model space.
    Point3<T> ViewPoint() const { return model.inverse() * Point3<T>(0, 0, 0); }
    // Window (x, y, depth in 0..1) to model space.
    Point3<T> UnProject(const Point3<T> &p) const
    {
        Point3<T> s((p[0] - T(viewport[0])) / T(viewport[2]) * 2 - 1, (p[1] - T(viewport[1])) / T(viewport[3]) * 2 - 1,
                    p[2] * 2 - 1);
        return inverse * s;
    }
    Point3<T> Project(const Point3<T> &p) const
    {
        const Point3<T> r = matrix * p;
        return Point3<T>((r[0] + 1) / 2 * T(viewport[2]) + T(viewport[0]),
                         (r[1] + 1) / 2 * T(viewport[3]) + T(viewport[1]), (r[2] + 1) / 2);
    }

    Matrix44<T> proj, model, matrix, inverse;
    int viewport[4] = {0, 0, 0, 0};
};

} // namespace core
