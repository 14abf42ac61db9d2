/*
 * Fills a throwaway program folder with a skin: a UI.config and the small pictures it names. The
 * config and picture writers use the same nine part names, so a test can leave out chosen pictures
 * and still have a config that refers to them. UIAttribute is one shared instance, so strings set
 * in one test stay for the next until clearUiAttribute empties them.
 */
#pragma once
// Temporary program folders holding a UI.config for the widget tests.
#include "MainWindow.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace uitest {

inline QString shippedResources()
{
    return QStringLiteral(ZY_SOURCE_DIR "/resources");
}

// A failed assertion returns from this function alone; the caller carries on, with the failure
// recorded.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline QString skinFolderOf(const QTemporaryDir &programFolder)
{
    return programFolder.path() + QStringLiteral("/Resource/skins/default/");
}

inline void writeUiConfig(const QTemporaryDir &programFolder, const QByteArray &xml)
{
    writeFile(skinFolderOf(programFolder) + QStringLiteral("UI.config"), xml);
}

inline void writePicture(const QString &path, QColor colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}

// A UI.config naming one picture per frame part, in the folder "pics/".
inline QByteArray frameConfig(const char *title)
{
    QByteArray xml = "<Config><COMMON><PATH value=\"pics/\"/><DIALOG>";
    // The lower-case tag gives the file name, so TOP_LEFT refers to top_left.png, as
    // writeFramePictures saves it.
    for (const char *tag : {"TOP_LEFT", "TOP", "TOP_RIGHT", "LEFT", "BOTTOM_LEFT", "BOTTOM", "BOTTOM_RIGHT",
                            "RIGHT", "BACKGROUND"})
        xml += QByteArray("<") + tag + " value=\"" + QByteArray(tag).toLower() + ".png\"/>";
    xml += "</DIALOG></COMMON><STRING><TITLE value=\"";
    // The title goes in unescaped, so it must not contain characters such as & or a double quote.
    xml += title;
    xml += "\"/></STRING></Config>";
    return xml;
}

// Names in except carry neither folder nor extension: "top" leaves out pics/top.png.
inline void writeFramePictures(const QTemporaryDir &programFolder, const QStringList &except = {})
{
    for (const char *name : {"top_left", "top", "top_right", "left", "bottom_left", "bottom", "bottom_right",
                             "right", "background"}) {
        if (!except.contains(QString::fromLatin1(name)))
            writePicture(skinFolderOf(programFolder) + "pics/" + name + ".png", Qt::blue);
    }
}

inline void clearUiAttribute()
{
    UIAttribute *ui = UIAttribute::instance();
    for (QString *value : {&ui->path, &ui->topLeft, &ui->top, &ui->topRight, &ui->left, &ui->bottomLeft,
                           &ui->bottom, &ui->bottomRight, &ui->right, &ui->background, &ui->minimize,
                           &ui->maximize, &ui->restore, &ui->help, &ui->close, &ui->title})
        value->clear();
}

} // namespace uitest
