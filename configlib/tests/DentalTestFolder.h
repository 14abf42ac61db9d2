#pragma once
// The program folder of the dental design tests: settings whose resource folder holds the
// template folder, a language file and a skin colour file; made once per test program.
#include "ConfigTestUtil.h"
#include "zytest/TempProgramFolder.h"
#include <QByteArray>
#include <QString>

namespace dentaltest {

class DentalFolder
{
public:
    static DentalFolder &instance();
    zytest::TempProgramFolder &folder() { return m_folder; }
    // Puts a file of golden/dental into the template folder under name.
    bool putTemplateFile(const QString &name, const QString &source);
    bool putTemplateBytes(const QString &name, const QByteArray &bytes);
    bool removeTemplateFile(const QString &name);

private:
    DentalFolder();
    zytest::TempProgramFolder m_folder;
};

} // namespace dentaltest
