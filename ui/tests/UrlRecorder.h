#pragma once
// Stands in for the desktop's URL handler and records what it was asked to open.
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace uitest {

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    UrlRecorder()
    {
        for (const char *scheme : schemes())
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
    }
    ~UrlRecorder() override
    {
        for (const char *scheme : schemes())
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public slots:
    void openUrl(const QUrl &url) { opened << url; }

private:
    static const QList<const char *> &schemes()
    {
        static const QList<const char *> list = {"http", "https", "file", "zyapp", "javascript", ""};
        return list;
    }
};

} // namespace uitest
