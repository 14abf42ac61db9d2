#pragma once
#include "appconfig/ConfigExport.h"
#include <QMap>
#include <QString>
#include <memory>

// Translation lookup: every user-visible text comes from the language file
// <base folder>/Resource/languages/<language>.lang (INI, UTF-8), group "Zy3D.<module>", key = id.
class ZY3D_CONFIG_EXPORT LanguageLoader
{
public:
    using LangMap = QMap<QString, QString>;

    // The process-wide loader, made on the first call and not loaded.
    static std::shared_ptr<LanguageLoader> instance();
    // A new, separate loader, not loaded.
    static std::shared_ptr<LanguageLoader> CreateLanguageLoader();

    LanguageLoader(const LanguageLoader &other);
    LanguageLoader &operator=(const LanguageLoader &other);
    LanguageLoader(LanguageLoader &&other) noexcept;
    LanguageLoader &operator=(LanguageLoader &&other) noexcept;
    ~LanguageLoader();

    // Opens the language file unless one is open already (reload drops it first). An empty base
    // folder means the program folder.
    void load(const QString &language, bool reload = false, const QString &basePath = QString());

    // The text of id in module; the default (or the id when the default is empty) when there is
    // no file, no such text, or an empty id or module.
    QString lang(const QString &id, const QString &module, QString defaultText = QString()) const;

    // Adds every .lang file below the folder (recursively) to the language map.
    bool findAllLangFile(const QString &folder);
    // Rescans <base folder>/Resource/languages; language id to title.
    const LangMap &getLangMap();

    // The file that load opens for a language id under a base folder.
    static QString languageFilePath(const QString &basePath, const QString &language);

private:
    LanguageLoader();
    struct PImpl;
    void ensureRecord();
    std::shared_ptr<PImpl> m_impl;
};
