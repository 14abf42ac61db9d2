#pragma once
// A prepared NC program: the operator's file cleaned (comments, blanks and empty lines gone),
// every line renumbered, XY rotated and shifted for the rotary fixture, the run time estimated
// and the machine state at the start line kept for a resume. The prepared text goes through a
// temporary file and is then streamed from memory, line by line. The source stays with it: an end
// names its line as the file has it.

#include "Tarn/CNCTypes.h"

#include <cstddef>
#include <string>
#include <vector>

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

// A prepared line with a move and M or T words, in the pieces G-code runs one after the other:
// the tool (T, M6) and spindle and coolant (the other M words, S) before the move, program stops
// and ends (M0, M1, M2, M30) after it. Every piece keeps the line's N words. rest is the line
// without its tool words, for a controller that takes the line itself.
struct LineParts {
    std::string tool, before, motion, after, rest;
};
// False for a line that is not such a move (parts untouched).
bool splitMixedLine(const std::string& line, LineParts& parts);
// What the planner is handed for a prepared line: the line itself, or its pieces in turn.
std::vector<std::string> plannerPieces(const std::string& line);

// Where the planner does not take a line (up to its line feed) as it stands: the offset of a
// character that is no program text (a NUL), of the first character its reader stops at, of a
// word whose value is no finite number, or, on a line it plans as a move, of a word it drops
// (it takes N, G, X, Y, Z, A, B and F there, and H with G43); -1 when it takes the whole line.
int plannerRefusalAt(const char* line, std::size_t length);

class NcProgram;
// The first prepared line from the read position that the job cannot run as it stands, with the
// offset in it where it fails: a NUL byte; planned, also a line (or the piece of a line) that
// plannerRefusalAt refuses. False when there is none.
bool firstUnreadLine(const NcProgram& program, std::string& line, std::size_t& at, bool planned = true);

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

    // The source line of a prepared line (1 the first): its number in the file, comment and
    // blank lines counted, and its text as written; false for no such line.
    bool sourceLine(int preparedLine, int& fileLine, std::string& text) const;
    // Fills the end's file line, text and column from the prepared line, text and column it names.
    void describeEnd(CNCJobEndInfo& info) const;

    struct LineWords;  // what one line sets, read apart from the lines before it

private:
    std::string prepareKept(int startLine);
    void writeLine(const char* line, std::size_t length, const LineWords& words, const char* pre, std::string& out);
    void applyLine(const char* line, const LineWords& words, const char* pre, std::string& out);

    std::string source_;
    std::string sourceText_;                 // the file as read
    std::vector<std::size_t> sourceStarts_;  // per prepared line, where its line begins in sourceText_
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
