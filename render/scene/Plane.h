#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "mesh/Point4.h"
#include "scene/BoundingSphere.h"
#include <vector>

namespace core {

class TFace;

// Oriented plane a*x + b*y + c*z + d = 0 with the box corners furthest along and against its
// normal. Classification results: 1 wholly on the positive side, -1 wholly on the negative
// side, 0 crossing.
class ZY_RENDER_EXPORT Plane
{
public:
    Plane();
    Plane(const Plane &other);
    Plane(float a, float b, float c, float d);
    explicit Plane(const Point4<float> &v);
    explicit Plane(const Point4<double> &v);
    Plane(const Point3<float> &normal, float d);
    Plane(const Point3<float> &normal, const Point3<float> &point);
    Plane(const Point3<float> &p1, const Point3<float> &p2, const Point3<float> &p3);
    Plane &operator=(const Plane &other);

    void set(const Plane &other);
    void set(float a, float b, float c, float d);
    void set(const Point4<float> &v);
    void set(const Point4<double> &v);
    void set(const Point3<float> &normal, double d);
    void set(const Point3<float> &normal, const Point3<float> &point);
    // Through three points; coincident or collinear points give a zero normal and d = 0.
    void set(const Point3<float> &p1, const Point3<float> &p2, const Point3<float> &p3);

    Point4<float> asVec4() const { return Point4<float>(m_fv[0], m_fv[1], m_fv[2], m_fv[3]); }
    Point3<float> getNormal() const { return Point3<float>(m_fv[0], m_fv[1], m_fv[2]); }
    float &operator[](unsigned int i) { return m_fv[i]; }
    float operator[](unsigned int i) const { return m_fv[i]; }
    float *ptr() { return m_fv; }
    const float *ptr() const { return m_fv; }

    bool operator==(const Plane &o) const;
    bool operator!=(const Plane &o) const { return !(*this == o); }
    bool operator<(const Plane &o) const;

    bool isNaN() const;
    bool valid() const { return !isNaN(); }

    float distance(const Point3<float> &p) const;
    double distance(const Point3<double> &p) const;
    float dotProductNormal(const Point3<float> &p) const;
    double dotProductNormal(const Point3<double> &p) const;
    Point3<float> projection(const Point3<float> &p) const;

    void flip();
    void makeUnitLength();
    void calculateUpperLowerBBCorners();
    unsigned int upperBBCorner() const { return m_upperBBCorner; }
    unsigned int lowerBBCorner() const { return m_lowerBBCorner; }

    int intersect(const BoundingSphereImpl<Point3<float>> &sphere) const;
    int intersect(const Box3<float> &box) const;
    int intersect(const std::vector<Point3<float>> &points) const;
    int intersect(const std::vector<Point3<double>> &points) const;
    // The face's corners mapped by the matrix (as columns, homogeneous divide); null gives -1.
    int intersect(const TFace *face, Matrix44<float> matrix) const;

    // Coefficients multiplied as a row by the matrix, then made unit length. Passing the inverse
    // of a point transform moves the plane with the points.
    void transformProvidingInverse(const Matrix44<float> &inverse);
    // Moves the plane with the points of the matrix. A singular matrix leaves the plane as it
    // was and returns false.
    bool transform(const Matrix44<float> &matrix);

private:
    float m_fv[4];
    unsigned int m_upperBBCorner;
    unsigned int m_lowerBBCorner;
};

} // namespace core
