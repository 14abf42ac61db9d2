#include "WebLink.h"
#include "appconfig/ProgramFolder.h"
#include <QDesktopServices>
#include <QDir>
#include <QSettings>
#include <QtDebug>

namespace ZyUI {

QUrl webPageUrl(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return QUrl();
    QUrl url(trimmed, QUrl::StrictMode);
    if (url.scheme().isEmpty())
        url = QUrl::fromUserInput(trimmed);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return QUrl();
    return url;
}

bool openMakerWebPage(const QString &fallback)
{
    const QString iniPath =
        QDir::toNativeSeparators(design::programFolder() + QDir::separator() + QStringLiteral("Resource/Velmora.ini"));
    QSettings ini(iniPath, QSettings::IniFormat);
    const QString address = ini.value(QStringLiteral("Common/Web"), fallback).toString();
    if (address.isEmpty())
        return false;
    const QUrl url = webPageUrl(address);
    if (url.isEmpty()) {
        qWarning("Common/Web is not a web page address, not opened: %s", qPrintable(address));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace ZyUI
