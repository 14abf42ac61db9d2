#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "mesh/Point4.h"
#include <array>
#include <vector>

namespace core {

class Mesh;

// A functor fed with the primitives of a drawable: vertex arrays, then indexed or immediate
// primitives. Every slot takes nothing by default, so a functor overrides only what it reads.
class ZY_RENDER_EXPORT PrimitiveFunctor
{
public:
    virtual ~PrimitiveFunctor() = default;

    virtual void setVertexArray(unsigned int, const Point4<double> *) {}
    virtual void setVertexArray(unsigned int, const Point3<double> *) {}
    virtual void setVertexArray(unsigned int, const std::array<double, 2> *) {}
    virtual void setVertexArray(unsigned int, const Point4<float> *) {}
    virtual void setVertexArray(unsigned int, const std::vector<Point3<float>> *) {}
    virtual void setVertexArray(unsigned int, const std::array<float, 2> *) {}
    virtual void drawArrays(int, int, int) {}
    virtual void drawMesh(Mesh &) {}
    // Indices of 32 bits: the geometries' index arrays, then raw lists of 32, 16 and 8 bits.
    virtual void drawElements(int, int, const std::vector<int> *) {}
    virtual void drawElements(int, int, const unsigned int *) {}
    virtual void drawElements(int, int, const unsigned short *) {}
    virtual void drawElements(int, int, const unsigned char *) {}
    virtual void begin(int) {}
    virtual void vertex(float, float, float, float) {}
    virtual void vertex(float, float, float) {}
    virtual void vertex(float, float) {}
    virtual void vertex(const Point4<float> &) {}
    virtual void vertex(const Point3<float> &) {}
    virtual void vertex(const std::array<float, 2> &) {}
    virtual void end() {}
};

} // namespace core
