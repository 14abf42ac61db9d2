#pragma once
// Principal component analysis of 3-D point clouds: the mean and the eigenvectors of the scatter
// matrix, by decreasing eigenvalue, found with the cyclic Jacobi method. Each axis keeps the sign
// the rotations leave it with. Reentrant; no state.
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <vector>

namespace core {
class Mesh;
}

class ZY_RENDER_EXPORT PCA
{
public:
    // Dense row-major work matrix of doubles.
    class Matrix
    {
    public:
        Matrix(int rows, int cols, double value);
        double *operator[](int r) { return &m_values[size_t(r) * size_t(m_cols)]; }
        const double *operator[](int r) const { return &m_values[size_t(r) * size_t(m_cols)]; }
        int rows() const { return m_rows; }
        int cols() const { return m_cols; }

    private:
        int m_rows, m_cols;
        std::vector<double> m_values;
    };

    class Vector
    {
    public:
        Vector(int n, double value) : m_values(size_t(n), value) {}
        explicit Vector(int n) : m_values(size_t(n)) {}
        double &operator[](int i) { return m_values[size_t(i)]; }
        int size() const { return int(m_values.size()); }

    private:
        std::vector<double> m_values;
    };

    // False (outputs untouched) for fewer than 3 points. Coordinates that are not finite give
    // a result without meaning, after at most 50 sweeps.
    bool Compute(const float *x, const float *y, const float *z, int n, core::Point3<float> &centre,
                 core::Point3<float> &axis1, core::Point3<float> &axis2, core::Point3<float> &axis3) const;

    // Eigenvalues of the symmetric matrix a into d, eigenvectors into the columns of v; a's strict
    // upper triangle is destroyed.
    static void jacobi(Matrix &a, Vector &d, Matrix &v);
    // Decreasing eigenvalues, with the columns of v along.
    static void sort(Vector &d, Matrix &v);
};

struct PCAResult
{
    core::Point3<float> center;
    core::Point3<float> axis1; // largest eigenvalue
    core::Point3<float> axis2;
    core::Point3<float> axis3; // smallest eigenvalue
};

class ZY_RENDER_EXPORT PCAWrapper
{
public:
    static bool Compute(const std::vector<core::Point3<float>> &veclist, PCAResult &result);
    // Every entry of the vertex container, removed vertices included; a null mesh gives false.
    static bool Compute(core::Mesh *mesh, PCAResult &result);
    // The meshes' vertices in list order; null meshes are skipped.
    static bool Compute(const std::vector<core::Mesh *> &meshes, PCAResult &result);
};
