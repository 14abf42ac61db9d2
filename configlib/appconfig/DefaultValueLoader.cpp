/*
 * Keeps grouped string values in one ini file through a QSettings object that is opened on demand.
 * load() creates that object once, Value() answers from it, and the int and float setters format
 * their number and pass it to the string setter, which checks the file's permissions before it
 * syncs. Copies taken after load() share the same QSettings.
 */
#include "appconfig/DefaultValueLoader.h"
#include "appconfig/OwnerOnlyFile.h"
#include "appconfig/ProgramFolder.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // Has to come before the first read or write, since QSettings would otherwise not treat the
    // ini text as UTF-8.
    m_impl->settings->setIniCodec("UTF-8");
}

QString DefaultValueLoader::Value(const QString &key, const QString &group) const
{
    if (!m_impl || !m_impl->settings)
        return QString();
    // QSettings returns an ini value with unquoted commas as a list, so a,b comes back as "a, b";
    // a plain string is a list of one and a missing key joins to an empty string.
    return m_impl->settings->value(group + QLatin1Char('/') + key)
        .toStringList()
        .join(QStringLiteral(", "));
}

void DefaultValueLoader::setValue(const QString &key, const QString &group, const QString &value)
{
    load();
    m_impl->settings->setValue(group + QLatin1Char('/') + key, value);
    // Other programs of the installation read the same file; it holds the database password,
    // so only its owner may read it. QSettings replaces the file through a temporary one that
    // takes the old file's mode: the file is made owner-only before the new values go in.
    const QString file = m_impl->settings->fileName();
    const QFileInfo info(file);
    // The User bits are allowed because Qt reports them for the current user beside the Owner
    // bits; without them in the mask an owner-only file could look too open.
    if (!info.exists() || (info.permissions() & ~(design::kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))) {
        QFile old(file);
        // The existing bytes are written back as they were, so keys already in the file survive; a
        // missing file starts empty.
        const QByteArray bytes = old.open(QIODevice::ReadOnly) ? old.readAll() : QByteArray();
        if (!QDir().mkpath(info.absolutePath()) || !design::writeOwnerOnly(file, bytes)) {
            qWarning("%s, cannot write %s.", "DefaultValueLoader::setValue", file.toLocal8Bit().constData());
            return;
        }
    }
    // Until here the new value is only in memory; sync writes it and also takes in changes other
    // programs made to the file.
    m_impl->settings->sync();
    if (m_impl->settings->status() != QSettings::NoError)
        qWarning("%s, cannot write %s.", "DefaultValueLoader::setValue", file.toLocal8Bit().constData());
}

void DefaultValueLoader::setValue(const QString &key, const QString &group, int value)
{
    setValue(key, group, QString::asprintf("%d", value));
}

void DefaultValueLoader::setValue(const QString &key, const QString &group, float value)
{
    // %f keeps six decimals: 0.5 is stored as 0.500000, and 0.0000001 as 0.000000.
    setValue(key, group, QString::asprintf("%f", double(value)));
}
