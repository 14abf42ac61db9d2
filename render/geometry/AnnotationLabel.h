#pragma once
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "scene/Color4.h"
#include <QString>

namespace core {

// One text of an annotation drawable as its render object sets it up on every frame: the
// text, where it is anchored in the drawable's coordinates and its colour.
struct ZY_RENDER_EXPORT AnnotationLabel
{
    QString text;
    Point3<float> position;
    Color4<float> color{1.0f, 1.0f, 1.0f, 1.0f};
};

// IPara "TextColor" as up to four comma-separated channels (red, green, blue, alpha) over the
// given colour; a part that does not parse reads 0. False, colour untouched, without the key.
ZY_RENDER_EXPORT bool readTextColor(const IPara &para, Color4<float> &color);

} // namespace core
