#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "scene/Color4.h"
#include <QFont>
#include <QString>
#include <memory>

namespace core {

class UImage;

// Text painted with a QFont into an RGBA image and copied to the frame buffer at a raster
// position with glDrawPixels. The image is repainted only after setText or setFont; copies share
// one implementation.
class ZY_RENDER_EXPORT UText2
{
public:
    UText2();

    void setText(const QString &text);
    void setFont(const QFont &font);
    // Colours and border reach the image at its next repaint.
    void setColor(const Color4<float> &color);
    void setFillColor(const Color4<float> &color);
    void setBorder(bool drawBorder, const Color4<float> &borderColor, float borderWidth);
    void setPosition(const Point3<float> &position);
    void setOffsetX(float offset);
    void setOffsetY(float offset);
    // 1 centred on the raster position, 2 below it, any other value above it.
    void setAlignment(int alignment);

    // At the raster position of the stored point under the current matrices.
    void draw();
    // At the window pixel (x, y) of the stored point, from the lower-left corner.
    void drawInWindow();

    const QString &text() const;
    const QFont &font() const;
    int alignment() const;
    // The painted image, bottom row first; null before the first draw or for an empty text.
    std::shared_ptr<UImage> image() const;
    // The vertical raster shift of an image this high under an alignment.
    static int alignmentShift(int alignment, int imageHeight);

private:
    bool build();

    struct PImpl;
    std::shared_ptr<PImpl> d;
};

} // namespace core
