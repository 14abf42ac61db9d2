#pragma once
#include "appconfig/SkinFileParser.h"
#include <QSize>
#include <QString>
#include <memory>

class QCommandLinkButton;
class QPushButton;
class QToolButton;

// The skin's button pictures, sizes and tool-button styles by object name
// (<style sheet>_icon.config beside the style sheet).
class ZY3D_CONFIG_EXPORT IconParser : public SkinFileParser
{
public:
    struct ButtonInfo
    {
        QString iconFile;
        QSize iconSize{-1, -1};
        QSize buttonSize{-1, -1};  // -1 leaves that dimension free
        int style = 0;             // Qt::ToolButtonStyle
    };

    static IconParser &instance();

    void setQssFileName(const QString &qssPath);

    // Apply the entry of the button's object name; a button without an entry stays as it is.
    static void loadIcon(QPushButton *button);
    static void loadIcon(QToolButton *button);
    static void loadIcon(QCommandLinkButton *button);

private:
    IconParser();
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};
