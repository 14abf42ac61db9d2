#pragma once

// Reads G-code words (a capital letter and a number) from one line.

#include "BkExport.h"

namespace bk {

class BK_EXPORT WordReader
{
public:
    explicit WordReader(const char* line) : cursor_(line) {}
    // The next word; false when reading ends (end of line, a newline, or a character that
    // does not start a word). Numbers are read in single precision, in the C locale.
    bool next(char& letter, double& value);
    // Reads the rest of the line; true when reading ended at its end, false when it stopped at a
    // character that starts no word or a letter without a number (where() tells which).
    bool readToEnd();
    // As readToEnd, without the values: plain decimal numbers are passed over by their syntax,
    // the rest is read as next reads it, so it stops where readToEnd stops.
    bool skipToEnd();
    const char* where() const { return cursor_; }

private:
    void skipBlanks();
    bool skipWord();
    const char* cursor_;
};

// Truncation toward zero, clamped so that absurd values stay defined.
BK_EXPORT int truncateWord(double v);

} // namespace bk
