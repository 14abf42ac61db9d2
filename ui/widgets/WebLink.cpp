/*
 * Turns the configured web address into a URL and hands it to the desktop. Each address passes
 * through webPageUrl first, so only http or https with a host is opened.
 */
#include "WebLink.h"
#include "appconfig/ProgramFolder.h"
#include <QDesktopServices>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QtDebug>

namespace ZyUI {

QUrl webPageUrl(const QString &address)
{
    QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return QUrl();
    // "host:port" without a scheme: QUrl would read the host as the scheme.
    static const QRegularExpression hostAndPort(QStringLiteral("^[^/:?#@\\s]+:[0-9]{1,5}(?:[/?#].*)?$"));
    // "localhost:8080" matches and gains the http prefix. An address that already has a web scheme
    // has slashes after its colon, not digits, and is left alone.
    if (hostAndPort.match(trimmed).hasMatch())
        trimmed.prepend(QStringLiteral("http://"));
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
    // No address set is a normal case and ends quietly; a refused address is logged below.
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
