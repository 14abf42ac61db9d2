#pragma once
// A buffered reader over a C stream for the mesh file readers: raw bytes, header lines and
// whitespace-delimited words, with the bytes still unread for size checks.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

namespace core {
namespace meshfile {

class FileStream
{
public:
    FileStream(FILE *file, int64_t size) : m_file(file), m_size(size < 0 ? 0 : size) {}

    // Bytes not yet consumed.
    uint64_t remaining() const { return m_size > m_offset ? uint64_t(m_size - m_offset) : 0; }
    uint64_t offset() const { return uint64_t(m_offset); }
    uint64_t size() const { return uint64_t(m_size); }

    bool read(void *out, size_t n)
    {
        unsigned char *dst = static_cast<unsigned char *>(out);
        while (n > 0) {
            if (m_pos == m_end && !fill())
                return false;
            const size_t take = std::min(n, m_end - m_pos);
            std::memcpy(dst, m_buffer.data() + m_pos, take);
            m_pos += take;
            m_offset += int64_t(take);
            dst += take;
            n -= take;
        }
        return true;
    }

    int get()
    {
        if (m_pos == m_end && !fill())
            return EOF;
        ++m_offset;
        return m_buffer[m_pos++];
    }

    int peek()
    {
        if (m_pos == m_end && !fill())
            return EOF;
        return m_buffer[m_pos];
    }

    // One line without its LF and a trailing CR; false at the end of the file or when the line
    // passes maxBytes (tooLong is then set).
    bool line(QByteArray &out, int maxBytes, bool *tooLong = nullptr)
    {
        out.clear();
        int c = get();
        if (c == EOF)
            return false;
        while (c != EOF && c != '\n') {
            if (out.size() >= maxBytes) {
                if (tooLong)
                    *tooLong = true;
                return false;
            }
            out.append(char(c));
            c = get();
        }
        if (out.endsWith('\r'))
            out.chop(1);
        return true;
    }

    static bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

    // The next word; stops at a line end when stopAtLine is set (the LF stays unread). Words are
    // capped at 256 bytes: longer ones are cut, which no number survives.
    bool word(QByteArray &out, bool stopAtLine = false)
    {
        out.clear();
        int c = peek();
        while (c != EOF && isSpace(c) && !(stopAtLine && c == '\n')) {
            get();
            c = peek();
        }
        while (c != EOF && !isSpace(c)) {
            if (out.size() < 256)
                out.append(char(c));
            get();
            c = peek();
        }
        return !out.isEmpty();
    }

    // Drops the rest of the current line including its LF.
    void skipLine()
    {
        int c = get();
        while (c != EOF && c != '\n')
            c = get();
    }

private:
    bool fill()
    {
        if (m_buffer.empty())
            m_buffer.resize(size_t(std::min<int64_t>(1 << 20, std::max<int64_t>(4096, m_size + 1))));
        m_pos = 0;
        m_end = fread(m_buffer.data(), 1, m_buffer.size(), m_file);
        return m_end > 0;
    }

    FILE *m_file;
    int64_t m_size;
    int64_t m_offset = 0;
    std::vector<unsigned char> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
};

} // namespace meshfile
} // namespace core
