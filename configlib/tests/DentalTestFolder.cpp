/*
 * Sets up one program folder on disk, points the process-wide settings and language loader at it,
 * and lets tests swap template files in it. The first call of instance() does the whole setup, so
 * a test has to make that call before it uses code that reads settings or translated texts.
 */
#include "DentalTestFolder.h"
#include "appconfig/AppConfigParser.h"
#include "appconfig/ColorParser.h"
#include "appconfig/LanguageLoader.h"
#include <QDir>
#include <QFile>

namespace dentaltest {

namespace {
// A file of golden/dental.
QByteArray fixture(const QString &name)
{
    return configtest::readFile(configtest::sourceDir() + "/configlib/tests/golden/dental/" + name);
}
} // namespace

DentalFolder &DentalFolder::instance()
{
    static DentalFolder folder;
    return folder;
}

DentalFolder::DentalFolder()
{
    m_folder.writeFile("app.config",
                       "<config version=\"1\"><system>"
                       "<style value=\"skins/test/Test.QSS\"/><ResourcePath value=\"Resource\"/>"
                       "</system><language value=\"dentaltest\"/></config>");
    m_folder.writeFile("Resource/skins/test/Test.QSS", "QWidget {}");
    m_folder.writeFile("Resource/skins/test/test_color.config", fixture("test_color.config"));
    m_folder.writeFile("Resource/languages/dentaltest.lang", fixture("dentaltest.lang"));
    QDir().mkpath(m_folder.filePath("Resource/template"));
    // The settings reader falls back to the home folder; keep that inside the test folder.
    QDir().mkpath(m_folder.filePath("home"));
    qputenv("HOME", m_folder.filePath("home").toUtf8());
    auto settings = design::AppConfigParser::getInstance();
    // The loaders run last, after the configuration, skin and language files are written and HOME
    // is redirected, since they are pointed at this folder.
    settings->loadData(2, false, m_folder.path());
    settings->getSkinFileName();
    LanguageLoader::instance()->load("dentaltest", true, m_folder.path());
}

bool DentalFolder::putTemplateFile(const QString &name, const QString &source)
{
    // A fixture that reads as empty makes the call return false and writes nothing, so a test's
    // assertion stops it before it works with an empty template.
    const QByteArray bytes = fixture(source);
    return !bytes.isEmpty() && putTemplateBytes(name, bytes);
}

bool DentalFolder::putTemplateBytes(const QString &name, const QByteArray &bytes)
{
    return m_folder.writeFile("Resource/template/" + name, bytes);
}

bool DentalFolder::removeTemplateFile(const QString &name)
{
    return QFile::remove(m_folder.filePath("Resource/template/" + name));
}

} // namespace dentaltest
