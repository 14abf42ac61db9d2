#pragma once
#include "foundation/RenderExport.h"
#include "viewer/UIExpandInfo.h"
#include <QCursor>
#include <QFont>
#include <QMap>
#include <QString>
#include <array>
#include <map>
#include <memory>

namespace core {

class UImage;
class UText2;
class URichTextItem;
struct ViewerSetting;

// What a viewer draws over its scene: the expand-information texts, the information panel and
// the axis letters, the frame timing and the track-mode cursors.
struct ZY_RENDER_EXPORT ViewerOverlayState
{
    ViewerOverlayState();

    std::map<QString, QString> expandTexts;
    std::map<QString, UIExpandInfo> expandStyles;
    std::map<QString, std::shared_ptr<UImage>> expandImages;
    QFont panelFont;
    std::shared_ptr<UImage> panelStrip;
    std::shared_ptr<UText2> panelText;
    URichTextItem *panelRichText = nullptr;
    std::array<std::shared_ptr<UText2>, 3> axisLetters;
    float frameRate = 0.0f;
    float lastFrameTime = 0.0f;
    QMap<QString, QCursor> cursors;

    // The panel lines for these settings and frame rate: the field of view, the frame rate when
    // it is above 0 and below 999, the clip margins.
    static QString panelLines(const ViewerSetting &setting, float frameRate);
    // The frame rate after one more frame of t milliseconds (t > 0 enters the ring of the last
    // ten frame times, which all viewers share; entries not yet written count as 0).
    static float recordFrameTime(float t);
    // Empties the ring; for tests.
    static void resetFrameTimes();
    // The graphics-view viewer's HTML of an expand text in the record's font and colour.
    static QString expandHtml(const QString &text, const UIExpandInfo &info);
};

} // namespace core
