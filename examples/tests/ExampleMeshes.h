#pragma once
// Small mesh files for the example's tests, written where the test says.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <array>
#include <cstring>
#include <vector>

namespace exampletest {

using Triangle = std::array<std::array<float, 3>, 3>;

// A box from -half to +half on each axis, as 12 outward-facing triangles.
inline std::vector<Triangle> boxTriangles(float hx, float hy, float hz)
{
    const float c[8][3] = {{-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {-hx, hy, -hz},
                           {-hx, -hy, hz},  {hx, -hy, hz},  {hx, hy, hz},  {-hx, hy, hz}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    std::vector<Triangle> out;
    for (const auto &q : quads)
        for (const auto &t : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
            Triangle tri;
            for (int i = 0; i < 3; ++i)
                tri[size_t(i)] = {c[t[size_t(i)]][0], c[t[size_t(i)]][1], c[t[size_t(i)]][2]};
            out.push_back(tri);
        }
    return out;
}

// A flat strip of triangles in z = 0, as many as asked for: a big file that is quick to make.
inline std::vector<Triangle> stripTriangles(int count)
{
    std::vector<Triangle> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float x = float(i / 2) * 0.01f;
        if (i % 2 == 0)
            out[size_t(i)] = {{{x, 0.0f, 0.0f}, {x + 0.01f, 0.0f, 0.0f}, {x, 1.0f, 0.0f}}};
        else
            out[size_t(i)] = {{{x + 0.01f, 0.0f, 0.0f}, {x + 0.01f, 1.0f, 0.0f}, {x, 1.0f, 0.0f}}};
    }
    return out;
}

// Binary STL: 80-byte header, the count, then 50 bytes a triangle. A declared count above the
// triangles given makes a damaged file.
inline QByteArray binaryStl(const std::vector<Triangle> &triangles, quint32 declared)
{
    QByteArray data(80, ' ');
    auto put32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
    };
    auto putFloat = [&](float f) {
        quint32 v;
        std::memcpy(&v, &f, 4);
        put32(v);
    };
    put32(declared);
    for (const Triangle &t : triangles) {
        for (int i = 0; i < 3; ++i)
            putFloat(0.0f);
        for (const auto &p : t)
            for (float f : p)
                putFloat(f);
        data.append(2, '\0');
    }
    return data;
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The test bar: four units long in x, one in y and z, centred on the origin.
inline bool writeBarStl(const QString &path)
{
    const std::vector<Triangle> bar = boxTriangles(2.0f, 0.5f, 0.5f);
    return writeFile(path, binaryStl(bar, quint32(bar.size())));
}

// Declares 1000 triangles and holds two.
inline bool writeTruncatedStl(const QString &path)
{
    std::vector<Triangle> bar = boxTriangles(2.0f, 0.5f, 0.5f);
    bar.resize(2);
    return writeFile(path, binaryStl(bar, 1000));
}

} // namespace exampletest
