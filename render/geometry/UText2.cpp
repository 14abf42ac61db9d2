/*
 * Draws text by rendering it into an image and copying the pixels to the GL window. setText and
 * setFont mark the image stale, and the next draw has build render it again through UImage. draw
 * anchors the image at a projected point with alignment and offsets, while drawInWindow uses only
 * the stored position. Copies of a UText2 share one implementation, image included.
 */
#include "geometry/UText2.h"
#include "geometry/WindowRaster.h"
#include "viewer/UImage.h"
#include <GL/gl.h>
#include <GL/glu.h>
#include <QDebug>

namespace core {

namespace {

// Components are expected between 0 and 1. The product is truncated, so 0.5 becomes 127, and the
// mask wraps larger values instead of clamping them.
QColor utext2Color(const Color4<float> &c)
{
    return QColor(int(c[0] * 255.0f) & 0xFF, int(c[1] * 255.0f) & 0xFF, int(c[2] * 255.0f) & 0xFF,
                  int(c[3] * 255.0f) & 0xFF);
}

} // namespace

struct UText2::PImpl
{
    PImpl()
    {
        font.setFamily(QStringLiteral("Microsoft Yahei"));
        font.setPointSize(24);
    }
    QFont font;
    Color4<float> color{1, 1, 1, 1};
    Color4<float> borderColor{1, 1, 1, 1};
    Color4<float> fillColor{0.5f, 0.5f, 0.5f, 0.5f};
    bool drawBorder = false;
    float borderWidth = 0;
    Point3<float> position{0, 0, 0};
    bool loaded = false;
    QString text;
    std::shared_ptr<UImage> image;
    int alignment = 2;
    float offsetX = 0;
    float offsetY = 0;
    bool emptyLogged = false;
};

UText2::UText2() : d(std::make_shared<PImpl>()) {}

void UText2::setText(const QString &text)
{
    d->text = text;
    d->loaded = false;
    d->emptyLogged = false;
}

void UText2::setFont(const QFont &font)
{
    d->font = font;
    d->loaded = false;
}

void UText2::setColor(const Color4<float> &color) { d->color = color; }
void UText2::setFillColor(const Color4<float> &color) { d->fillColor = color; }

void UText2::setBorder(bool drawBorder, const Color4<float> &borderColor, float borderWidth)
{
    d->drawBorder = drawBorder;
    d->borderColor = borderColor;
    d->borderWidth = borderWidth;
}

void UText2::setPosition(const Point3<float> &position) { d->position = position; }
void UText2::setOffsetX(float offset) { d->offsetX = offset; }
void UText2::setOffsetY(float offset) { d->offsetY = offset; }
void UText2::setAlignment(int alignment) { d->alignment = alignment; }
const QString &UText2::text() const { return d->text; }
const QFont &UText2::font() const { return d->font; }
int UText2::alignment() const { return d->alignment; }
std::shared_ptr<UImage> UText2::image() const { return d->image; }

// The result is a vertical shift in pixels, negative meaning down in GL's window. For a height of
// 31, alignment 1 gives -15, alignment 2 gives -31 and other values give 0.
int UText2::alignmentShift(int alignment, int imageHeight)
{
    if (alignment == 1)
        return -(imageHeight / 2);
    if (alignment == 2)
        return -imageHeight;
    return 0;
}

bool UText2::build()
{
    if (d->text.isEmpty()) {
        if (!d->emptyLogged)
            qDebug() << "UText2: empty text, nothing drawn";
        d->emptyLogged = true;
        return false;
    }
    if (d->loaded)
        return true;
    // The image object is created by the first successful build and reused after that, so image()
    // returns null until then.
    if (!d->image)
        d->image = std::make_shared<UImage>();
    UIExpandInfo style;
    style.hMargin = 0;
    style.vMargin = 0;
    style.showFrame = d->drawBorder;
    style.showTitle = false;
    style.textColor = utext2Color(d->color);
    style.frameColor = utext2Color(d->borderColor);
    style.backgroundColor = utext2Color(d->fillColor);
    style.font = d->font;
    d->image->setExpandInfo(style);
    d->image->setText(QString(), d->text);
    d->image->update();
    d->loaded = true;
    return true;
}

namespace {

void utext2DrawPixels(const QImage &image, float dx, float dy)
{
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Saves the blend and texture switches and the blend function changed below. The raster
    // position is not in these groups, so the shift made by glBitmap remains after the pops.
    glPushAttrib(GL_ENABLE_BIT | GL_PIXEL_MODE_BIT | GL_COLOR_BUFFER_BIT);
    // Any row length or alignment set by other code would skew the copy. The image must hold four
    // bytes per pixel in RGBA order with no gaps between rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With texturing on, GL would also apply the bound texture to the copied pixels.
    glDisable(GL_TEXTURE_2D);
    // An empty bitmap moves the raster position without validity checks, so the image may
    // start outside the window while its anchor is inside.
    if (dx != 0.0f || dy != 0.0f)
        glBitmap(0, 0, 0, 0, dx, dy, nullptr);
    glDrawPixels(image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
    glPopAttrib();
    glPopClientAttrib();
}

} // namespace

void UText2::draw()
{
    if (!build())
        return;
    const QImage &image = d->image->image();
    if (image.isNull())
        return;
    glColor3fv(d->color.data());
    // When the anchor itself is clipped the raster position is invalid, and the image disappears
    // with it.
    glRasterPos3f(d->position[0], d->position[1], d->position[2]);
    const int shift = alignmentShift(d->alignment, image.height());
    // A 40 pixel high image with alignment 2 and an offsetY of 5 moves by -35.
    utext2DrawPixels(image, d->offsetX, float(shift) + d->offsetY);
}

void UText2::drawInWindow()
{
    if (!build())
        return;
    const QImage &image = d->image->image();
    if (image.isNull())
        return;
    const WindowRasterScope window(d->color, d->position);
    // Zero offsets skip the glBitmap step, so alignment and the stored offsets have no effect in
    // window mode.
    utext2DrawPixels(image, 0, 0);
}

} // namespace core
