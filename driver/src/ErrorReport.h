#pragma once
// The controller's lines as JSON: whether a line is one whole object, and its error report.

#include <cstddef>
#include <string>

namespace ZyCNCLib {

// A line that begins with "{" and holds as many "{" as "}" outside its strings.
bool balancedObject(const char* line, std::size_t length);

// What an error report {"er":{"st":..,"msg":"..","ln":..}} says.
struct ErrorReport {
    int code = 0;      // st, 0 when it has none
    std::string text;  // msg with its escapes decoded (UTF-8), empty when it has none
    int line = -1;     // ln, the line refused, -1 when it names none
};

// True for a line that is a JSON object with an object member er; report holds what it says
// (members of another type are taken as missing).
bool readErrorReport(const char* line, std::size_t length, ErrorReport& report);

}  // namespace ZyCNCLib
