/*
 * Puts a flat panel into the scene by splitting it into a drawable and its renderer. ImageDrawable
 * holds no content itself: its setters go through a private raw pointer to the renderer's panel,
 * and ImageRender::render() later draws that panel. The default constructor wires the two
 * together, so the other constructors delegate to it before they call a setter.
 */
#include "geometry/ImageDrawable.h"
#include "viewer/UImage.h"

namespace core {

struct ImageDrawable::PImpl
{
    // Not an owner: the shared pointer given to setRender() in the constructor keeps the renderer
    // alive.
    ImageRender *render = nullptr;
};

ImageDrawable::ImageDrawable() : d(std::make_shared<PImpl>())
{
    auto render = std::make_shared<ImageRender>();
    d->render = render.get();
    setRender(render);
    render->setDrawable(this);
    addPara("ClassName", QString("ImageDrawable"));
}

ImageDrawable::ImageDrawable(const QImage &image, const UIExpandInfo &) : ImageDrawable()
{
    setImage(image);
}

ImageDrawable::ImageDrawable(const QRect &rect, const QColor &fill, const QColor &border, const UIExpandInfo &)
    : ImageDrawable()
{
    setRect(rect, fill, border);
}

ImageDrawable::ImageDrawable(const QString &title, const QString &text, const QFont &, const UIExpandInfo &style)
    : ImageDrawable()
{
    setTextDocument(title, text);
    setExpandInfo(style);
}

ImageDrawable::~ImageDrawable() = default;

void ImageDrawable::setImage(const QImage &image) { d->render->panel()->setImage(image); }

void ImageDrawable::setRect(const QRect &rect, const QColor &fill, const QColor &border)
{
    d->render->panel()->setRectangle(rect, fill, border);
}

void ImageDrawable::setTextDocument(const QString &title, const QString &text)
{
    d->render->panel()->setText(title, text);
}

void ImageDrawable::setExpandInfo(const UIExpandInfo &style) { d->render->panel()->setExpandInfo(style); }

ImageRender *ImageDrawable::imageRender() const { return d->render; }

// The panel exists from construction on, so setters can fill it before the first draw.
ImageRender::ImageRender() : m_panel(std::make_shared<UImage>()) {}
ImageRender::~ImageRender() = default;

bool ImageRender::render(RenderInfo *)
{
    if (dynamic_cast<ImageDrawable *>(drawable()))
        m_panel->render();
    return true;
}

} // namespace core
