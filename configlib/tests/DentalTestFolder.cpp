#include "DentalTestFolder.h"
#include "appconfig/AppConfigParser.h"
#include "appconfig/ColorParser.h"
#include "appconfig/LanguageLoader.h"
#include <QDir>
#include <QFile>

namespace dentaltest {

namespace {
const char *kLanguage = "[Zy3D.Language]\nID=dentaltest\nTitle=Test\n"
                        "[Zy3D.Project]\nTooth.FDI=Two-digit\n"
                        "[Zy3D.Common]\nType.Coping=Coping\nType.Crown=Crown\nType.Bridge=Bridge\n"
                        "Type.WaxupPontic=Wax-up pontic\nType.Template=Template\n"
                        "[Zy3D.Orders]\nOrderInfoImpl.GroupBridge=Bridges\n";
const char *kColors = R"(<?xml version="1.0"?>
<colors><group>
  <item id="coping_type" value="255,0,0"/>
  <item id="diagram_coping_type" value="0,255,0"/>
  <item id="crown_type" value="0,0,255"/>
  <item id="miss_type" value="255,255,0,0"/>
  <item id="anatomical_coping_type" value="0,255,255"/>
  <item id="inlay_type" valuef="0.5,0.5,0.5"/>
  <item id="waxup_type" value="255,0,255"/>
  <item id="template_type" value="0,0,0"/>
  <item id="diagram_template_type" valuef="0.25,0.25,0.25,0.5"/>
</group></colors>)";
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
    m_folder.writeFile("Resource/skins/test/test_color.config", kColors);
    m_folder.writeFile("Resource/languages/dentaltest.lang", kLanguage);
    QDir().mkpath(m_folder.filePath("Resource/template"));
    // The settings reader falls back to the home folder; keep that inside the test folder.
    QDir().mkpath(m_folder.filePath("home"));
    qputenv("HOME", m_folder.filePath("home").toUtf8());
    auto settings = design::AppConfigParser::getInstance();
    settings->loadData(2, false, m_folder.path());
    settings->getSkinFileName();
    LanguageLoader::instance()->load("dentaltest", true, m_folder.path());
}

bool DentalFolder::putTemplateFile(const QString &name, const QString &fixture)
{
    const QByteArray bytes = configtest::readFile(configtest::sourceDir()
                                                  + "/configlib/tests/golden/dental/" + fixture);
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
