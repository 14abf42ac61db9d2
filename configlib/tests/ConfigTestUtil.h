#pragma once
// Small helpers of the configuration library's tests: file access and the source tree.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>

namespace configtest {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The repository's shipped files (resources/), for tests that check them.
inline QString sourceDir()
{
    return QStringLiteral(ZY_SOURCE_DIR);
}

} // namespace configtest

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
