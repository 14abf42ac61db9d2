#pragma once
// Large arrays of mesh elements and file data ask the kernel for transparent huge pages before
// they are first written: a mesh of millions of elements then takes a few hundred page faults
// instead of hundreds of thousands, which is most of the cost of building it from a file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace core {

// Advises the whole 2 MiB pages inside [data, data + bytes); nothing for smaller ranges or where
// the system has no such advice.
inline void adviseHugePages(const void *data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (!data || bytes < 2 * kHuge)
        return;
    const uintptr_t begin = (uintptr_t(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Makes room for n elements (exactly, or with the geometric growth of a resize), advising the new
// storage before anything is written to it; the vector's size is left as it is.
template <class Vector>
void reserveAdvised(Vector &v, size_t n, bool geometric = false)
{
    if (n <= v.capacity())
        return;
    v.reserve(geometric ? std::max(n, 2 * v.size()) : n);
    adviseHugePages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

// resize, with the new storage advised first.
template <class Vector>
void resizeAdvised(Vector &v, size_t n)
{
    reserveAdvised(v, n, true);
    v.resize(n);
}

template <class Vector, class T>
void resizeAdvised(Vector &v, size_t n, const T &value)
{
    reserveAdvised(v, n, true);
    v.resize(n, value);
}

} // namespace core
