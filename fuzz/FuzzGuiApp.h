#pragma once
// A widget application on the offscreen platform for the targets that paint or lay out text; made
// once and kept for the whole process.
#include <QApplication>

namespace zyfuzz {

inline void offscreenApplication(const char *programName)
{
    static int argc = 1;
    static char name[32] = {};
    static char *argv[2] = {name, nullptr};
    static QApplication *app = nullptr;
    if (app)
        return;
    qstrncpy(name, programName, sizeof name);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(argc, argv);  // lives as long as the process
}

}  // namespace zyfuzz
