#include "appconfig/DefaultValueLoader.h"
#include "appconfig/ProgramFolder.h"
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>

struct DefaultValueLoader::PImpl
{
    std::shared_ptr<QSettings> settings;
};

DefaultValueLoader::DefaultValueLoader() = default;
DefaultValueLoader::DefaultValueLoader(const DefaultValueLoader &other) = default;
DefaultValueLoader &DefaultValueLoader::operator=(const DefaultValueLoader &other) = default;
DefaultValueLoader::DefaultValueLoader(DefaultValueLoader &&other) noexcept = default;
DefaultValueLoader &DefaultValueLoader::operator=(DefaultValueLoader &&other) noexcept = default;
DefaultValueLoader::~DefaultValueLoader() = default;

DefaultValueLoader *DefaultValueLoader::instance()
{
    static DefaultValueLoader loader;
    return &loader;
}

QString DefaultValueLoader::fileName()
{
    return QDir::toNativeSeparators(core::programFolder() + QDir::separator()
                                    + design::resourceFolderName() + QStringLiteral("/Velmora.ini"));
}

void DefaultValueLoader::load()
{
    if (!m_impl)
        m_impl = std::make_shared<PImpl>();
    if (m_impl->settings)
        return;
    const QString file = fileName();
    qDebug("%s", file.toUtf8().constData());
    m_impl->settings = std::make_shared<QSettings>(file, QSettings::IniFormat);
    m_impl->settings->setIniCodec("UTF-8");
}

QString DefaultValueLoader::Value(const QString &key, const QString &group) const
{
    if (!m_impl || !m_impl->settings)
        return QString();
    return m_impl->settings->value(group + QLatin1Char('/') + key)
        .toStringList()
        .join(QStringLiteral(", "));
}

void DefaultValueLoader::setValue(const QString &key, const QString &group, const QString &value)
{
    load();
    m_impl->settings->setValue(group + QLatin1Char('/') + key, value);
    // Other programs of the installation read the same file; it holds the database password,
    // so only its owner may read it.
    m_impl->settings->sync();
    QFile::setPermissions(m_impl->settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void DefaultValueLoader::setValue(const QString &key, const QString &group, int value)
{
    setValue(key, group, QString::asprintf("%d", value));
}

void DefaultValueLoader::setValue(const QString &key, const QString &group, float value)
{
    setValue(key, group, QString::asprintf("%f", double(value)));
}
