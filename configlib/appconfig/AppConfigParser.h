#pragma once
#include "appconfig/ConfigExport.h"
#include "appconfig/Parser.h"
#include "appconfig/RenderParser.h"
#include "foundation/IPara.h"
#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace core {
class IViewer;
}

namespace design {

// Integer code of the program that owns the settings; the CNC programs are 2.
using ProductType = int;

struct ZY3D_CONFIG_EXPORT DBPara
{
    QString server;
    QString database;
    QString user;
    QString pass;
    int port = 0;
    bool tracer = false;
};

// Settings of the jewelry product (section jewelry).
class ZY3D_CONFIG_EXPORT JewelryPara : public IPara
{
public:
    ~JewelryPara() override;
    const QString &getWorkspace() const { return m_workspace; }
    void setWorkspace(const QString &folder) { m_workspace = folder; }
    const QString &getExportPath() const { return m_exportPath; }
    void setExportPath(const QString &folder) { m_exportPath = folder; }
    QString getTempPath() const;
    bool isValid() const;

private:
    QString m_workspace;
    QString m_exportPath;
};

// Settings of the orthodontic product (section ortho).
class ZY3D_CONFIG_EXPORT OrthoManagerPara : public IPara
{
public:
    ~OrthoManagerPara() override;
    const QString &getWorkspace() const { return m_workspace; }
    void setWorkspace(const QString &folder) { m_workspace = folder; }
    QString getTempPath() const;
    bool isValid() const;

private:
    QString m_workspace;
};

// The in-memory view of app.config with its backup (app_backup.config) and installer copy
// (app_inst.config). Setters change the document in memory; save writes it.
class ZY3D_CONFIG_EXPORT AppConfigParser : public Parser, public IPara
{
public:
    enum OutputPathType : int { OPT_DEFAULT = 0, OPT_CUSTOM = 1 };

    // The process-wide instance, made on the first call and not loaded.
    static std::shared_ptr<AppConfigParser> getInstance();
    // An object bound to an existing settings file and loaded at once; null for a missing file.
    static std::shared_ptr<AppConfigParser> CreateInstance(const QString &file, ProductType type);

    AppConfigParser();
    AppConfigParser(const AppConfigParser &other);
    AppConfigParser &operator=(const AppConfigParser &other);
    ~AppConfigParser() override;

    // Base folder: the argument trimmed, or the program folder when that is empty.
    bool loadData(ProductType type, bool unused, const QString &basePath);
    bool load() override;
    bool save() override;

    const QString &getBasePath() const;
    const QString &getAppPath() const;
    const QString &getResourcePath() const;
    const QString &getWorkPath() const;
    quint64 getTeethNotationType() const;
    QString getLanguage() const;
    QString getLanguageDescription() const;
    QString getServerIp() const;
    const DBPara &dbPara() const;
    std::shared_ptr<IPara> getExtendPara(ProductType type) const;
    ProductType getProductType() const;
    bool isAutoSaveCad() const;
    bool outputShouldTransformCoordinate() const;
    OutputPathType getCADOutputPathType() const;
    const QString &getCADCustomOutputPath() const;
    QString getCADOutputFormatString() const;
    QString getCADOrderFormatString() const;
    QString lastUsedCreateDirectory() const;
    QString lastUsedViewerDirectory() const;
    QString lastImportOrderDirectory() const;
    QString getLastUserID() const;
    QString getTempPath() const;
    // The style sheet's path; makes its folder the current folder and binds the skin readers.
    QString getSkinFileName();

    void setAutoSaveCad(bool on);
    void setOutputShouldTransformCoordinate(bool on);
    void setCADOutputPathType(OutputPathType type);
    void setCADCustomOutputPath(const QString &folder);
    void setCADOutputFormatString(const QString &fileTemplate);
    void setCADOrderFormatString(const QString &fileTemplate);
    void setLastUsedCreateDirectory(const QString &folder);
    void setLastUsedViewerDirectory(const QString &folder);
    void setLastImportOrderDirectory(const QString &folder);
    void setLastUserID(const QString &id);
    void setServerIp(const QString &server);
    void setTeethNotationType(quint64 code);
    // propagate: write the language into the settings of the other installed programs too.
    void setLanguage(const QString &language, bool propagate);
    // Stores the style sheet relative to the resource folder; false (nothing stored) for a
    // path outside it.
    bool setSkinFileName(const QString &qssPath);
    void cancelSkin();
    void setWorkPath(const QString &ip, const QString &folder);
    void useRenderBackgroundInfo(RenderParser::RenderType type, core::IViewer *viewer);

    // Where the installed program of a code lives (its folder, ending with a separator), empty
    // when unknown: RegFilter::ReadAppPath unless another reader is set (null: back to it).
    // Language propagation and the temporary folder ask it.
    using AppPathReader = std::function<QString(int)>;
    static void setAppPathReader(AppPathReader reader);
    static QString readAppPath(int code);

    static QString settingsFileName() { return QStringLiteral("app.config"); }
    static QString backupFileName() { return QStringLiteral("app_backup.config"); }
    static QString installFileName() { return QStringLiteral("app_inst.config"); }

    struct PImpl;

protected:
    bool acceptDocument(const QDomDocument &parsed) const override;

private:
    friend class AppConfigFilter;
    std::shared_ptr<PImpl> m_impl;
};

// The installer's copy app_inst.config beside an installation.
class ZY3D_CONFIG_EXPORT AppConfigFilter
{
public:
    // folderPrefix ends with a separator. It becomes app.config when there is none; mode 1
    // gives its language to the existing app.config and removes it; other modes do nothing.
    static void check_restore_cad_config_data(const QString &folderPrefix, int mode);
};

} // namespace design
