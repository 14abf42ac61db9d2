#pragma once
// Screens kept for a person to look at: screens/ beside the test program.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

inline QImage keepScreen(QWidget *w, const QString &name)
{
    QCoreApplication::processEvents();
    const QImage shot = w->grab().toImage();
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screens"));
    if (!QDir().mkpath(folder) || !shot.save(QDir(folder).filePath(name + QStringLiteral(".png"))))
        return QImage();
    return shot;
}
