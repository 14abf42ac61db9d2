#pragma once
#include "foundation/RenderExport.h"
#include "renderers/DrawableRender.h"
#include "scene/Drawable.h"
#include "viewer/UIExpandInfo.h"
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <memory>

namespace core {

class ImageRender;
class UImage;

// A flat panel over the 3D view (an image, a filled rectangle or a text with a title) placed in
// the scene's drawing order. Where it shows is the panel's own anchor, not the node's transform.
// The bounding box is left to derived classes.
class ZY_RENDER_EXPORT ImageDrawable : public Drawable
{
    Q_OBJECT
public:
    ImageDrawable(const QImage &image, const UIExpandInfo &style);
    ImageDrawable(const QRect &rect, const QColor &fill, const QColor &border, const UIExpandInfo &style);
    // The text takes the style's font.
    ImageDrawable(const QString &title, const QString &text, const QFont &font, const UIExpandInfo &style);
    ImageDrawable();
    ~ImageDrawable() override;

    void setImage(const QImage &image);
    void setRect(const QRect &rect, const QColor &fill, const QColor &border);
    void setTextDocument(const QString &title, const QString &text);
    void setExpandInfo(const UIExpandInfo &style);

    ImageRender *imageRender() const;

private:
    struct PImpl;
    std::shared_ptr<PImpl> d;
};

class ZY_RENDER_EXPORT ImageRender : public DrawableRender
{
public:
    ImageRender();
    ~ImageRender() override;

    bool render(RenderInfo *info) override;
    const std::shared_ptr<UImage> &panel() const { return m_panel; }

private:
    std::shared_ptr<UImage> m_panel;
};

} // namespace core
