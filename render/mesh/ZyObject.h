#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <vector>

// Run-time kinds of the index mesh records; single bits, 2 unused.
enum ObjectType_e { OT_OBJECT = 1, OT_MESH = 4, OT_VERTEX = 8, OT_EDGE = 16, OT_FACE = 32 };

// Common base of the index mesh records. Holds nothing; copying copies nothing.
class ZY_RENDER_EXPORT ZyObject
{
public:
    ZyObject() = default;
    ZyObject(const ZyObject &) noexcept {}
    ZyObject &operator=(const ZyObject &) noexcept { return *this; }
    virtual ~ZyObject();
    virtual ObjectType_e GetObjectType() const;
    // True for the record's own kind and for OT_OBJECT; combinations of bits never match.
    virtual bool IsKindOf(ObjectType_e type) const;
};

// A vertex: its point and the ids of the edges that end at it, in the order they were added.
class ZY_RENDER_EXPORT ZyVertex : public ZyObject
{
public:
    ZyVertex() = default;
    explicit ZyVertex(const core::Point3<float> &point) : p(point) {}
    ZyVertex(const ZyVertex &) = default;
    ZyVertex &operator=(const ZyVertex &) = default;
    // Moves keep list growth from copying every record's own storage.
    ZyVertex(ZyVertex &&) noexcept = default;
    ZyVertex &operator=(ZyVertex &&) noexcept = default;
    ~ZyVertex() override;
    ObjectType_e GetObjectType() const override { return OT_VERTEX; }
    bool IsKindOf(ObjectType_e type) const override { return type == OT_VERTEX || type == OT_OBJECT; }

    int getId() const { return id; }
    void setId(int value) { id = value; }
    const core::Point3<float> &getP() const { return p; }
    void setP(const core::Point3<float> &point) { p = point; }
    unsigned char getOutputFlag() const { return outputFlag; }
    void setOutputFlag(unsigned char flag) { outputFlag = flag; }
    std::vector<int> &getNbE() { return nbE; }
    const std::vector<int> &getNbE() const { return nbE; }
    bool isIsolated() const { return nbE.empty(); }

    // Appends the id unless it is already listed.
    void addNbE(int e);
    // Appends every id, without looking for duplicates.
    void addNbE(const std::vector<int> &list);
    void clearNbE() { nbE.clear(); }
    bool containedE(int e) const;
    bool isNbE(int e) const { return containedE(e); }
    // Erases the first occurrence; nothing when absent.
    void removeNbE(int e);
    // Overwrites the first occurrence of oldE; false when absent.
    bool replaceNbE(int oldE, int newE);

    unsigned char outputFlag = 0;
    core::Point3<float> p;
    int id = -1;
    std::vector<int> nbE;
};

// An undirected edge: two end vertices and the faces on its two sides (-1 where none).
class ZY_RENDER_EXPORT ZyEdge : public ZyObject
{
public:
    ZyEdge() = default;
    ZyEdge(const ZyEdge &) = default;
    ZyEdge &operator=(const ZyEdge &) = default;
    // Moves keep list growth from copying every record's own storage.
    ZyEdge(ZyEdge &&) noexcept = default;
    ZyEdge &operator=(ZyEdge &&) noexcept = default;
    ~ZyEdge() override;
    ObjectType_e GetObjectType() const override { return OT_EDGE; }
    bool IsKindOf(ObjectType_e type) const override { return type == OT_EDGE || type == OT_OBJECT; }

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getV(int i) const { return v[i]; }
    void setV(int i, int vertex) { v[i] = vertex; }
    void get2V(int &a, int &b) const
    {
        a = v[0];
        b = v[1];
    }
    void set2V(int a, int b)
    {
        v[0] = a;
        v[1] = b;
    }
    int getF(int i) const { return f[i]; }
    void setF(int i, int face) { f[i] = face; }
    int getF1() const { return f[0]; }
    int getF2() const { return f[1]; }
    void setF1(int face) { f[0] = face; }
    void setF2(int face) { f[1] = face; }
    void get2F(int &a, int &b) const
    {
        a = f[0];
        b = f[1];
    }
    void set2F(int a, int b)
    {
        f[0] = a;
        f[1] = b;
    }
    int getAnyValidF() const { return f[0] != -1 ? f[0] : f[1]; }
    int getValidFNum() const { return (f[0] != -1 ? 1 : 0) + (f[1] != -1 ? 1 : 0); }
    bool isBorder() const { return f[0] == -1 || f[1] == -1; }
    // -1 when x is not an end.
    int getOtherV(int x) const { return x == v[0] ? v[1] : x == v[1] ? v[0] : -1; }
    // -2 when t is not on the edge, so that it differs from a missing face.
    int getOtherF(int t) const { return t == f[0] ? f[1] : t == f[1] ? f[0] : -2; }
    bool replaceV(int oldV, int newV);
    bool replaceF(int oldF, int newF);
    void clearV() { v[0] = v[1] = -1; }
    void clearF() { f[0] = f[1] = -1; }
    bool containV(int a) const { return v[0] == a || v[1] == a; }
    bool containedF(int t) const { return f[0] == t || f[1] == t; }

    int id = -1;
    int v[2] = {-1, -1};
    int f[2] = {-1, -1};
};

// A triangle: corners in winding order, its three side edges and its unit normal.
class ZY_RENDER_EXPORT ZyFace : public ZyObject
{
public:
    ZyFace() = default;
    ZyFace(const ZyFace &) = default;
    ZyFace &operator=(const ZyFace &) = default;
    // Moves keep list growth from copying every record's own storage.
    ZyFace(ZyFace &&) noexcept = default;
    ZyFace &operator=(ZyFace &&) noexcept = default;
    ~ZyFace() override;
    ObjectType_e GetObjectType() const override { return OT_FACE; }
    bool IsKindOf(ObjectType_e type) const override { return type == OT_FACE || type == OT_OBJECT; }

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getV(int i) const { return v[i]; }
    void setV(int i, int vertex) { v[i] = vertex; }
    void get3V(int &a, int &b, int &c) const
    {
        a = v[0];
        b = v[1];
        c = v[2];
    }
    void get3V(int out[3]) const { get3V(out[0], out[1], out[2]); }
    void set3V(int a, int b, int c)
    {
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }
    int getE(int i) const { return e[i]; }
    void setE(int i, int edge) { e[i] = edge; }
    void get3E(int &a, int &b, int &c) const
    {
        a = e[0];
        b = e[1];
        c = e[2];
    }
    void get3E(int out[3]) const { get3E(out[0], out[1], out[2]); }
    void set3E(int a, int b, int c)
    {
        e[0] = a;
        e[1] = b;
        e[2] = c;
    }
    const core::Point3<float> &getNorm() const { return norm; }
    // Stored unit length; a zero vector stays zero.
    void setNorm(const core::Point3<float> &n) { norm = n.normalized(); }

    bool replaceV(int oldV, int newV);
    bool replaceE(int oldE, int newE);
    // The first slot that is neither a nor b; -1 when there is none.
    int getOtherV(int a, int b) const;
    int getOtherE(int a, int b) const;
    // The two slots after x's slot, in winding order.
    bool getOther2V(int x, int &o1, int &o2) const;
    bool getOther2E(int x, int &o1, int &o2) const;
    // Whether b directly follows a in the winding.
    bool isCCW(int a, int b) const;
    // Reverses the winding; the edge triple stays as it was.
    void flip();
    void reverse() { flip(); }
    void clearV() { v[0] = v[1] = v[2] = -1; }
    void clearE() { e[0] = e[1] = e[2] = -1; }
    bool containV(int a) const { return v[0] == a || v[1] == a || v[2] == a; }
    bool containE(int x) const { return e[0] == x || e[1] == x || e[2] == x; }

    int id = -1;
    int v[3] = {-1, -1, -1};
    int e[3] = {-1, -1, -1};
    core::Point3<float> norm;
};

// A crossing point and the record it lies on (not owned).
class ZY_RENDER_EXPORT ZyCrossObject
{
public:
    ZyCrossObject(const core::Point3<float> &point, const ZyObject *object)
        : crossObject(object), crossP(point)
    {
    }
    ZyCrossObject(const ZyCrossObject &) = default;
    ZyCrossObject(ZyCrossObject &&) = default;
    ZyCrossObject &operator=(const ZyCrossObject &) = default;
    ZyCrossObject &operator=(ZyCrossObject &&) = default;

    const ZyObject *getCrossObject() const { return crossObject; }
    const core::Point3<float> &getCrossP() const { return crossP; }

    const ZyObject *crossObject = nullptr;
    core::Point3<float> crossP;
};
