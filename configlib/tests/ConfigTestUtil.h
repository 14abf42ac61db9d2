#pragma once
// Small helpers of the configuration library's tests: a temporary program folder and file access.
#include "appconfig/ProgramFolder.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace configtest {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A temporary folder that the library takes as the program folder while the object lives.
class ProgramFolderScope
{
public:
    ProgramFolderScope() : m_previous(design::programFolder())
    {
        EXPECT_TRUE(m_dir.isValid());
        design::setProgramFolder(m_dir.path());
    }
    ~ProgramFolderScope() { design::setProgramFolder(m_previous); }
    ProgramFolderScope(const ProgramFolderScope &) = delete;
    ProgramFolderScope &operator=(const ProgramFolderScope &) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    bool write(const QString &relative, const QByteArray &bytes) const
    {
        return writeFile(file(relative), bytes);
    }
    bool exists(const QString &relative) const { return QFileInfo::exists(file(relative)); }
    QByteArray read(const QString &relative) const { return readFile(file(relative)); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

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
