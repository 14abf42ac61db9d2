// STL, binary and ASCII. Every facet gets its own three vertices; merging is the caller's
// choice (MeshIO's read controls).
#include "mesh/HugePages.h"
#include "mesh/Mesh.h"
#include "mesh/MeshFileData.h"
#include "mesh/MeshFileStream.h"
#include <cstring>

namespace core {
namespace meshfile {

namespace {

// The readers return one of these three; writeStl has its own result, 0 or 1.
constexpr int kOk = 0;
constexpr int kPrematureEnd = 2;
constexpr int kDataError = 3;

// Puts the value together from the lowest byte up, so the result does not depend on the machine's
// byte order: 00 00 80 3F becomes 0x3F800000, which is 1.0f.
float readFloatLE(const unsigned char *p)
{
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    // Copying the bits keeps to the aliasing rules, which reading the integer through a float
    // pointer would break.
    std::memcpy(&f, &u, 4);
    return f;
}

void writeFloatLE(unsigned char *p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(u >> (8 * i));
}

int readBinary(FILE *file, int64_t size, uint32_t count, Mesh &mesh, MeshFileData &data)
{
    // 64-bit arithmetic: 84 + 50 x count passes 32 bits for counts above 85,899,343.
    const uint64_t needed = 84u + 50u * uint64_t(count);
    // The sign is tested first, since a negative size cast to unsigned would pass as huge. Two
    // facets need 184 bytes; extra bytes after the last facet are accepted. The check stands
    // before the reservations, so a count larger than the file can hold allocates nothing.
    if (size < 0 || uint64_t(size) < needed)
        return kPrematureEnd;
    if (fseek(file, 84, SEEK_SET) != 0)
        return kPrematureEnd;
    ReadProgress progress(mesh);
    // Room only: each value is written once, as its facet is read.
    reserveAdvised(data.positions, size_t(3) * count);
    reserveAdvised(data.faces, count);
    constexpr uint32_t kBatch = 4096;
    PassVector<unsigned char> buffer(size_t(50) * kBatch);
    for (uint32_t done = 0; done < count;) {
        // The last batch takes what is left: 10,000 facets are read as 4096, 4096 and 1808.
        const uint32_t n = std::min(kBatch, count - done);
        if (fread(buffer.data(), 50, n, file) != n)
            return kPrematureEnd;
        for (uint32_t k = 0; k < n; ++k) {
            // Steps over the 12 bytes of the stored normal, which is not kept; the two bytes after
            // the corners are not looked at either.
            const unsigned char *rec = buffer.data() + 50 * size_t(k) + 12;
            const uint32_t face = done + k;
            for (int c = 0; c < 3; ++c) {
                const unsigned char *p = rec + 12 * c;
                data.positions.emplace_back(readFloatLE(p), readFloatLE(p + 4), readFloatLE(p + 8));
            }
            // Vertices are numbered in reading order, so face 2 owns vertices 6, 7 and 8.
            data.faces.push_back({3 * face, 3 * face + 1, 3 * face + 2});
            if ((face + 1) % 1000 == 0)
                progress.report(face + 1, count);
        }
        done += n;
    }
    return kOk;
}

int readAscii(FILE *file, int64_t size, Mesh &mesh, MeshFileData &data)
{
    if (fseek(file, 0, SEEK_SET) != 0)
        return kPrematureEnd;
    ReadProgress progress(mesh);
    // Buffered: a character-wise read of the C stream takes its lock once per byte.
    FileStream in(file, size);
    QByteArray word;
    int corner = 0;
    bool inFacet = false;
    // Words other than the three keywords fall through, which is how "solid", "outer", "loop" and
    // the normal with its numbers are passed over.
    while (in.word(word)) {
        if (word == "facet") {
            if (inFacet)
                return kDataError;
            inFacet = true;
            corner = 0;
        } else if (word == "vertex") {
            if (!inFacet || corner >= 3)
                return kDataError;
            float xyz[3];
            for (float &v : xyz) {
                // A file that ends inside a vertex is cut short, while a word that is no number is
                // bad data; the two get different codes.
                if (!in.word(word))
                    return kPrematureEnd;
                bool ok = false;
                v = word.toFloat(&ok);
                if (!ok)
                    return kDataError;
            }
            data.positions.emplace_back(xyz[0], xyz[1], xyz[2]);
            ++corner;
        } else if (word == "endfacet") {
            if (!inFacet || corner != 3)
                return kDataError;
            // Vertices are accepted only inside a facet and exactly three were counted, so the
            // last three positions are this facet's: with 9 positions, first is 6.
            const uint32_t first = uint32_t(data.positions.size() - 3);
            data.faces.push_back({first, first + 1, first + 2});
            inFacet = false;
            if (data.faces.size() % 1000 == 0)
                progress.report(in.offset(), uint64_t(size));
        }
    }
    if (inFacet)
        return kPrematureEnd;
    // Text without a single facet is no STL file.
    return data.faces.empty() ? kDataError : kOk;
}

} // namespace

int readStl(FILE *file, bool binary, int64_t size, uint32_t count, Mesh &mesh, MeshFileData &data)
{
    // Set before reading, so the mask is there even when the reader fails.
    data.loadMask = IoVertCoord | IoFaceIndex;
    return binary ? readBinary(file, size, count, mesh, data) : readAscii(file, size, mesh, data);
}

int writeStl(FILE *file, Mesh &mesh)
{
    const LiveMesh live(mesh);
    unsigned char header[84];
    std::memset(header, ' ', 80);
    std::memcpy(header, "Zy3D", 4);
    const uint32_t count = uint32_t(live.faces.size());
    // The facet count goes into bytes 80 to 83, lowest byte first, where readers of binary STL
    // expect it.
    for (int i = 0; i < 4; ++i)
        header[80 + i] = (unsigned char)(count >> (8 * i));
    if (fwrite(header, 1, 84, file) != 84)
        return 1;
    unsigned char rec[50];
    for (TFace *f : live.faces) {
        const Point3<float> &a = f->P(0), &b = f->P(1), &c = f->P(2);
        // The cross product follows the corner order by the right-hand rule. A facet without area
        // gives length 0, and its normal is then written as zeros instead of being divided by
        // zero.
        Point3<float> n = (b - a) ^ (c - a);
        const float len = n.Norm();
        if (len > 0)
            n /= len;
        const Point3<float> values[4] = {n, a, b, c};
        // Twelve floats fill bytes 0 to 47; k = 1, j = 2 puts the z of corner a at byte 20.
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 3; ++j)
                writeFloatLE(rec + 12 * k + 4 * j, values[k][j]);
        rec[48] = rec[49] = 0;
        if (fwrite(rec, 1, 50, file) != 50)
            return 1;
    }
    return 0;
}

} // namespace meshfile
} // namespace core
