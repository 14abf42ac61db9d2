#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace core {
class SubView;
}

// Short text labels painted with a QPainter over the GL picture of a viewer, in window
// coordinates. Called in the middle of GL drawing with a painter in native painting mode: each
// label leaves native painting and comes back, saving and restoring the GL state it touches.
class ZY_RENDER_EXPORT GlLabel
{
public:
    struct Style
    {
        Style();
        float angle = 0;          // degrees, applied after translating to the anchor
        bool rightAlign = false;  // the label ends left of the anchor
        unsigned char color[4] = {255, 255, 255, 255};
        QFont font;
        bool showBackground = false;
        unsigned char backgroundColor[4] = {125, 125, 125, 125};
        unsigned char borderColor[4] = {255, 255, 255, 255};
    };
    // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right; other values draw nothing.
    using Corner = int;

    // A GL window point: origin at the bottom left of the viewport, y up.
    static void drawAtWindowPoint(QPainter *painter, const QPointF &point, const QString &text, const Style &style);
    // Lines run downward from the top corners and upward from the bottom ones; the right corners
    // are always right-aligned.
    static void drawInCorner(QPainter *painter, Corner corner, int line, const QString &text, const Style &style);
    static void drawInCorner(QPainter *painter, Corner corner, const QString &text, const Style &style);
    // At the window projection of a point under the current GL matrices; nothing without a painter.
    static void drawAtPoint(QPainter *painter, const core::Point3<float> &point, const QString &text,
                            const Style &style);
    static void drawAtPoint(QPainter *painter, const core::Point3<double> &point, const QString &text,
                            const Style &style);
    static void drawAtPointDefault(QPainter *painter, const core::Point3<float> &point, const QString &text);
    static void drawAtPointDefault(QPainter *painter, const core::Point3<double> &point, const QString &text);
    // Without a sub-view as drawAtPoint; nothing without a painter. With one, projected with the
    // sub-view's matrices of its last render and anchored at (x, viewer height - sub-view height
    // + y); a sub-view without a viewer counts a viewer height of 0.
    static void drawAtSubViewPoint(QPainter *painter, core::SubView *subView, const core::Point3<float> &point,
                                   const QString &text, const Style &style);

    static void enterOverlay(QPainter *painter);
    static void leaveOverlay(QPainter *painter);
    // The label image in the painter's translated and rotated frame.
    static void paintLabel(QPainter *painter, const QString &text, const Style &style);

    // The GL window anchor of a corner line in a viewport of this size; false for other corners.
    static bool cornerAnchor(Corner corner, int line, const QFont &font, int width, int height, QPointF *anchor);

private:
    static void drawAtAnchor(QPainter *painter, float x, float y, int viewportHeight, const QString &text,
                             const Style &style);
};
