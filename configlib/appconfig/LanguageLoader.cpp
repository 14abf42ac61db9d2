/*
 * Looks up translated texts in one INI file and lists the languages that a folder offers. load
 * picks and opens the file, lang reads from it, and getLangMap scans the disk through
 * findAllLangFile without needing an open file. The state sits in a PImpl behind a shared pointer,
 * so copies of a loader made after its record exists see each other's load and rescan. Until a
 * load succeeds, lang answers with defaults, so callers must load first to get translations.
 */
#include "appconfig/LanguageLoader.h"
#include "appconfig/ProgramFolder.h"
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

struct LanguageLoader::PImpl
{
    std::shared_ptr<QSettings> settings;
    LangMap languages;
    QString basePath;
};

namespace {

// A value with unquoted commas comes back from the INI reader as a list.
QString joinedValue(const QSettings &settings, const QString &key)
{
    // Unquoted Yes,No is read as two items and comes back as "Yes, No". A missing key gives an
    // empty list and hence an empty string, which the callers take as not found.
    return settings.value(key).toStringList().join(QStringLiteral(", "));
}

std::shared_ptr<QSettings> openLangFile(const QString &path)
{
    auto settings = std::make_shared<QSettings>(path, QSettings::IniFormat);
    // Has to come before the first value is read: without a codec QSettings decodes the bytes as
    // Latin-1, which garbles UTF-8 translations.
    settings->setIniCodec("UTF-8");
    return settings;
}

// The language id comes from app.config: it may only name a file inside the language folder.
bool isPlainName(const QString &language)
{
    return !language.isEmpty() && !language.contains(QLatin1Char('/'))
        && !language.contains(QLatin1Char('\\')) && language != QLatin1String("..")
        && language != QLatin1String(".");
}

} // namespace

LanguageLoader::LanguageLoader() = default;
LanguageLoader::LanguageLoader(const LanguageLoader &other) = default;
LanguageLoader &LanguageLoader::operator=(const LanguageLoader &other) = default;
LanguageLoader::LanguageLoader(LanguageLoader &&other) noexcept = default;
LanguageLoader &LanguageLoader::operator=(LanguageLoader &&other) noexcept = default;
LanguageLoader::~LanguageLoader() = default;

std::shared_ptr<LanguageLoader> LanguageLoader::instance()
{
    // The constructor is private, so make_shared cannot reach it.
    static const std::shared_ptr<LanguageLoader> loader(new LanguageLoader);
    return loader;
}

std::shared_ptr<LanguageLoader> LanguageLoader::CreateLanguageLoader()
{
    return std::shared_ptr<LanguageLoader>(new LanguageLoader);
}

void LanguageLoader::ensureRecord()
{
    // Made late because a new or moved-from loader has no record. The preset base path lets
    // getLangMap work before load.
    if (!m_impl) {
        m_impl = std::make_shared<PImpl>();
        m_impl->basePath = core::programFolder();
    }
}

QString LanguageLoader::languageFilePath(const QString &basePath, const QString &language)
{
    return QDir::toNativeSeparators(basePath + QDir::separator() + design::resourceFolderName()
                                    + QDir::separator() + QStringLiteral("languages")
                                    + QDir::separator() + language + QStringLiteral(".lang"));
}

void LanguageLoader::load(const QString &language, bool reload, const QString &basePath)
{
    ensureRecord();
    const QString base = basePath.trimmed();
    // The base path changes even when the open file is kept: a load without reload leaves the old
    // texts in place but moves the folder that getLangMap scans.
    m_impl->basePath = base.isEmpty() ? core::programFolder() : base;
    // The old file goes before the checks below, so after a failed reload no file is open and lang
    // falls back to defaults until a later load succeeds.
    if (reload)
        m_impl->settings.reset();
    if (m_impl->settings)
        return;

    const QString fileName = languageFilePath(m_impl->basePath, language);
    qDebug("Lang, BasePath=%s, FileName=%s", m_impl->basePath.toUtf8().constData(),
           fileName.toUtf8().constData());
    // Tested before the disk is touched, so an id such as ../x is refused even if the joined path
    // exists.
    if (!isPlainName(language)) {
        qWarning("%s, invalid language id. id=%s", "LanguageLoader::load",
                 language.toLocal8Bit().constData());
        return;
    }
    if (QFileInfo(fileName).isFile())
        m_impl->settings = openLangFile(fileName);
    else
        qWarning("%s, File isn't exist. fn=%s", "LanguageLoader::load",
                 fileName.toLocal8Bit().constData());
}

QString LanguageLoader::lang(const QString &id, const QString &module, QString defaultText) const
{
    if (defaultText.isEmpty())
        defaultText = id;
    if (!m_impl || !m_impl->settings || id.isEmpty() || module.isEmpty())
        return defaultText;
    // Module Project and id Var.ID give the key Zy3D.Project/Var.ID, where the slash separates the
    // INI group from the key.
    const QString text =
        joinedValue(*m_impl->settings, QStringLiteral("Zy3D.") + module + QLatin1Char('/') + id);
    // A key that is present but empty counts as missing and falls through to the warning.
    if (!text.isEmpty())
        return text;
    qWarning("%s, id=%s, module=%s.", "LanguageLoader::lang", id.toLocal8Bit().constData(),
             module.toLocal8Bit().constData());
    return defaultText;
}

bool LanguageLoader::findAllLangFile(const QString &folder)
{
    ensureRecord();
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return false;
    bool result = true;
    // NoDotAndDotDot keeps the recursion from re-entering this folder or climbing to its parent.
    const QStringList entries = dir.entryList(
        QDir::Files | QDir::Dirs | QDir::Drives | QDir::Hidden | QDir::NoDotAndDotDot,
        QDir::Unsorted);
    for (const QString &name : entries) {
        const QString path = QDir::toNativeSeparators(folder + QDir::separator() + name);
        const QFileInfo info(path);
        if (info.isDir()) {
            // A failing subfolder turns the result false, but the scan goes on and the map still
            // gains the remaining files.
            if (!findAllLangFile(path))
                result = false;
        } else if (info.isFile() && info.suffix().toLower() == QLatin1String("lang")) {
            QSettings settings(path, QSettings::IniFormat);
            settings.setIniCodec("UTF-8");
            QString id = joinedValue(settings, QStringLiteral("Zy3D.Language/ID"));
            QString title = joinedValue(settings, QStringLiteral("Zy3D.Language/Title"));
            // Without an ID, zh.cn.lang is listed as zh.cn, since completeBaseName cuts just the
            // last suffix. load builds a file name from the id it gets, so a listed ID leads back
            // to this file only if it equals the base name.
            if (id.isEmpty())
                id = info.completeBaseName();
            if (title.isEmpty())
                title = info.completeBaseName();
            // insert replaces an equal id; as the entries are unsorted, the winner among
            // duplicates depends on the directory order.
            m_impl->languages.insert(id, title);
        }
    }
    return result;
}

const LanguageLoader::LangMap &LanguageLoader::getLangMap()
{
    ensureRecord();
    // findAllLangFile only adds, so languages of removed files would otherwise stay listed. The
    // returned reference points into the shared record, and its content changes with the next
    // rescan.
    m_impl->languages.clear();
    findAllLangFile(QDir::toNativeSeparators(m_impl->basePath + QDir::separator()
                                             + design::resourceFolderName() + QDir::separator()
                                             + QStringLiteral("languages")));
    return m_impl->languages;
}
