#pragma once
// Hostile XML for reader tests: a file nested far deeper than any of the system's own files,
// small enough to pass every size cap.
#include <QByteArray>

namespace zytest {

// levels nested <tag> elements inside one root, closed properly (100,000 levels: about 700 kB).
inline QByteArray deeplyNestedXml(int levels = 100000, const QByteArray &root = "config",
                                  const QByteArray &tag = "a")
{
    QByteArray open = "<" + tag + ">";
    QByteArray close = "</" + tag + ">";
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">";
    out.reserve(out.size() + levels * (open.size() + close.size()) + 2 * root.size() + 8);
    for (int i = 0; i < levels; ++i)
        out += open;
    for (int i = 0; i < levels; ++i)
        out += close;
    out += "</" + root + ">\n";
    return out;
}

} // namespace zytest
