#pragma once
// A prepared NC program: the operator's file cleaned (comments, blanks and empty lines gone),
// every line renumbered, XY rotated and shifted for the rotary fixture, the run time estimated
// and the machine state at the start line kept for a resume. The prepared text goes through a
// temporary file and is then streamed from memory, line by line.

#include <cstddef>
#include <string>

namespace ZyCNCLib {

// The modal state the program has built up at some line.
struct NcContext {
    double x = 0.0, y = 0.0, z = 0.0, a = 0.0, b = 0.0;
    double f = 0.0, s = 0.0;
    int t = 0;
    int spindle = 0, mist = 0, flood = 0;
    int motion = 0;  // 0 G0, 1 G1
    int wcs = 0;     // G number - 53
    double mark[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // 1.0: the axis was last programmed on a G53 line
};

struct NcOptions {
    int axis = 5;
    bool angleComp = false;
    double angleDegrees = 0.0;
    bool yComp = false;
    double yOffset = 0.0;
};

// A tool word at i: a T followed by a digit where a word can start, not a T inside another word,
// a name (<...>) or a comment.
bool isToolWordAt(const char* line, std::size_t length, std::size_t i);
// The first tool word of a prepared line, npos for none.
std::size_t toolWordIn(const std::string& line);

class NcProgram {
public:
    NcProgram(std::string sourcePath, const NcOptions& options);
    ~NcProgram();  // removes the temporary file
    NcProgram(const NcProgram&) = delete;
    NcProgram& operator=(const NcProgram&) = delete;

    // 1 prepared, 0 when the source cannot be read (or is empty) or the prepared file cannot be
    // read back.
    int load(int startLine);

    // Cleans a whole source text the way load does and writes the prepared lines (testing and
    // benchmarks use it without files).
    std::string prepare(const std::string& source, int startLine);
    // Large sources are read on worker threads; off, everything runs on the caller's thread.
    void setReadAhead(bool on) { readAhead_ = on; }

    const std::string& text() const { return text_; }
    int lineCount() const { return lines_; }
    double estimateMs() const { return estimateMs_; }
    const NcContext& startContext() const { return startContext_; }
    const std::string& tempPath() const { return tempPath_; }

    // Streaming from the read position: the next line with its line feed; false at the end.
    bool nextLine(std::string& line);
    bool atEnd() const { return readPos_ >= text_.size(); }
    std::size_t readPosition() const { return readPos_; }

    struct LineWords;  // what one line sets, read apart from the lines before it

private:
    void writeLine(const char* line, std::size_t length, const LineWords& words, const char* pre, std::string& out);
    void applyLine(const char* line, const LineWords& words, const char* pre, std::string& out);

    std::string source_;
    NcOptions options_;
    double c_ = 1.0, s_ = 0.0;
    std::string text_;
    std::size_t readPos_ = 0;
    int lines_ = 0;
    int startLine_ = 0;
    NcContext current_, previous_, transformed_, startContext_;
    std::string tempPath_;
    double estimateMs_ = 0.0;
    bool readAhead_ = true;
};

}  // namespace ZyCNCLib
