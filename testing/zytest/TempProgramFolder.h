#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zytest {

// A temporary folder laid out like build/bin: Resource/, Temp/, config/, dmp/, ZyCamNC/, with
// copies of the resources a test chooses. While it lives it is the program folder
// (core::programFolder); the previous one comes back when it goes.
class TempProgramFolder
{
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder &) = delete;
    TempProgramFolder &operator=(const TempProgramFolder &) = delete;

    bool isValid() const;
    QString path() const;
    QString filePath(const QString &relative) const;

    // Copies a file or a whole folder from the built program folder, same relative path
    // ("Resource/languages/English.lang", "Resource/skins/default").
    bool copyResource(const QString &relative);
    bool writeFile(const QString &relative, const QByteArray &bytes);
    QByteArray readFile(const QString &relative) const;
    bool exists(const QString &relative) const;

    // The built program folder: ZY_BIN_DIR (set for every ctest test), else ../bin beside the
    // test program.
    static QString builtProgramFolder();

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Copies a file or folder tree; false when the source is missing or a copy fails.
bool copyTree(const QString &from, const QString &to);

} // namespace zytest
