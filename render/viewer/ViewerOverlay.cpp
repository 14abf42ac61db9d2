// The viewer's drawing over the scene: expand information, the information panel, the axis
// letters, frame timing and the track-mode cursors.
#include "viewer/ViewerOverlay.h"
#include "foundation/GLUtil.h"
#include "geometry/URichTextItem.h"
#include "geometry/UText2.h"
#include "mesh/ViewerSetting.h"
#include "meshproc/LogStream.h"
#include "viewer/IViewer.h"
#include "viewer/TrackMode.h"
#include "viewer/UGLViewer.h"
#include "viewer/UImage.h"
#include <GL/gl.h>
#include <QFontMetrics>
#include <QPixmap>
#include <QTextDocument>
#include <QTime>
#include <algorithm>

namespace core {

namespace {

// The last ten frame times in milliseconds, shared by every viewer.
std::array<float, 10> gOverlayFrameTimes{};
// Slot of gOverlayFrameTimes the next recorded time goes into. It stays within 0 to 9, because
// recordFrameTime wraps it after each write.
int gOverlayFrameIndex = 0;

QColor overlayColorOf(const Color4<unsigned char> &c)
{
    return QColor(c[0], c[1], c[2], c[3]);
}

} // namespace

// Starts from the same default font as the expand texts and asks for quality over speed in glyph
// matching. The panel's height and text position are derived later from this font's pixel size.
ViewerOverlayState::ViewerOverlayState() : panelFont(UIExpandInfo::DefaultFont())
{
    panelFont.setStyleStrategy(QFont::PreferQuality);
}

// Builds the lines as HTML with br breaks, and the FOV line is there in either form. A field of
// view of 45 at 60 frames per second with both margins at 1 gives "FOV: 45" and "FPS:    60.0",
// without a clip line.
QString ViewerOverlayState::panelLines(const ViewerSetting &setting, float frameRate)
{
    QString text;
    if (setting.fov > 5.0f)
        text += QStringLiteral("FOV: %1<br>").arg(double(setting.fov), 0, 'g', -1);
    else
        text += QStringLiteral("FOV: Ortho<br>");
    // The upper bound also drops the infinite rate that recordFrameTime returns while its ring
    // holds only zeros.
    if (frameRate > 0.0f && frameRate < 999.0f)
        text += QStringLiteral("FPS: %1<br>").arg(double(frameRate), 7, 'f', 1, QLatin1Char(' '));
    // One margin away from 1 is enough to print both.
    if (setting.nearClipMargin != 1.0f || setting.farClipMargin != 1.0f)
        text += QStringLiteral("C: N:%1 F:%2")
                    .arg(double(setting.nearClipMargin), 7, 'f', 1)
                    .arg(double(setting.farClipMargin), 7, 'f', 1);
    return text;
}

// The rate comes from the mean of the ten slots, which smooths single slow frames. Ten frames of
// 20 ms give 1000 / 20 = 50, while a lone 20 ms frame in an empty ring gives 1000 / 2 = 500, so
// the first frames after a start read high. A t of 0 or less is not stored, but the rate of the
// stored times is still returned.
float ViewerOverlayState::recordFrameTime(float t)
{
    if (t > 0.0f) {
        gOverlayFrameTimes[size_t(gOverlayFrameIndex)] = t;
        gOverlayFrameIndex = (gOverlayFrameIndex + 1) % int(gOverlayFrameTimes.size());
    }
    float sum = 0.0f;
    for (float time : gOverlayFrameTimes)
        sum += time;
    return 1000.0f / (sum / float(gOverlayFrameTimes.size()));
}

void ViewerOverlayState::resetFrameTimes()
{
    gOverlayFrameTimes.fill(0.0f);
    gOverlayFrameIndex = 0;
}

// The text is escaped before it is put between the tags, so markup in it shows literally. A framed
// style gets one hard space on either side.
QString ViewerOverlayState::expandHtml(const QString &text, const UIExpandInfo &info)
{
    const QString pad = info.showFrame ? QStringLiteral("&nbsp;") : QString();
    return QStringLiteral("<font background-color=yellow name=\"") + info.font.family().toHtmlEscaped() +
           QStringLiteral("\" color=\"") + info.textColor.name() + QStringLiteral("\">") + pad +
           URichTextItem::escapedText(text) + pad + QStringLiteral("</font>");
}

// Creates the state on first use, so callers need no null check. The viewer keeps ownership, and
// callers must not delete the pointer.
ViewerOverlayState *IViewer::overlayState() const
{
    if (!m_overlay)
        m_overlay = std::make_shared<ViewerOverlayState>();
    return m_overlay.get();
}

float IViewer::frameRate() const
{
    return overlayState()->frameRate;
}

float IViewer::lastFrameTime() const
{
    return overlayState()->lastFrameTime;
}

// The two viewer forms part here. A graphics view fills its scene item at once and leaves the maps
// alone, while the other form only records text and style, which sendExpandTexts and
// doShowExpandInfo turn into a panel at the next frame.
void IViewer::showExpandInfo(const QString &name, const QString &text, const UIExpandInfo &info)
{
    ViewerOverlayState *overlay = overlayState();
    if (viewerType() == VT_GRAPHICS_VIEW) {
        // The graphics-view form places rich-text items of its scene.
        std::shared_ptr<IGraphPosition> position = findGraphPosition(name);
        URichTextItem *item = position ? position->item() : nullptr;
        if (!item)
            return;
        QTextDocument *document = item->document();
        document->clear();
        document->setDefaultFont(info.font);
        document->setDefaultTextOption(QTextOption(Qt::AlignLeft | Qt::AlignTop));
        document->setDocumentMargin(0.75 * info.font.pixelSize());
        item->setHtml(ViewerOverlayState::expandHtml(text, info));
        item->setVisible(true);
        position->setPosition(ExpandPosition(info.position), float(info.hMargin), float(info.vMargin));
        return;
    }
    overlay->expandTexts[name] = text;
    // A repeated call under the same name keeps its image object and replaces only text and style.
    if (!overlay->expandImages.count(name))
        overlay->expandImages[name] = std::make_shared<UImage>();
    overlay->expandStyles[name] = info;
}

// Erases the name from the three maps together, so no style or image is left behind for a later
// text of that name. An unknown name changes nothing.
void IViewer::removeExpandInfo(const QString &name)
{
    ViewerOverlayState *overlay = overlayState();
    overlay->expandStyles.erase(name);
    overlay->expandTexts.erase(name);
    overlay->expandImages.erase(name);
}

// Must run before doShowExpandInfo in each frame, since that step empties the log's entries after
// drawing them. An empty text is skipped, so this step adds no entry for it.
void IViewer::sendExpandTexts()
{
    LogStream *log = Log();
    if (!log)
        return;
    for (const auto &entry : overlayState()->expandTexts) {
        // Sent as markup that shows the plain text literally.
        if (!entry.second.isEmpty())
            log->realTimeEntries.insert(entry.first, Qt::convertFromPlainText(entry.second));
    }
}

void UGLViewer::doSendExpandInfo()
{
    sendExpandTexts();
}

// Draws whatever the log holds at this moment, whether it came from sendExpandTexts or from
// elsewhere, then clears it.
void IViewer::doShowExpandInfo()
{
    LogStream *log = Log();
    if (!log)
        return;
    ViewerOverlayState *overlay = overlayState();
    for (auto it = log->realTimeEntries.cbegin(); it != log->realTimeEntries.cend(); ++it) {
        // The lookup adds a null slot for a new key, and the reference lets the panel made below
        // land in the map for later frames.
        std::shared_ptr<UImage> &panel = overlay->expandImages[it.key()];
        // Entries others put into the log get a panel of the default style.
        if (!panel)
            panel = std::make_shared<UImage>();
        const auto style = overlay->expandStyles.find(it.key());
        if (style != overlay->expandStyles.end())
            panel->setExpandInfo(style->second);
        panel->setText(it.key(), it.value());
        panel->render();
    }
    // Without this, a removed text would stay on screen; anything meant to remain visible has to
    // be sent again for each frame.
    log->realTimeEntries = QMap<QString, QString>();
}

void IViewer::displayPanelInfo()
{
    if (!getRenderDrawable())
        return;
    ViewerOverlayState *overlay = overlayState();
    // The strip is built once and anchored bottom left without margins; later frames change only
    // its rectangle and colour.
    if (!overlay->panelStrip) {
        overlay->panelStrip = std::make_shared<UImage>();
        UIExpandInfo style;
        style.position = EP_LEFT_BOTTOM;
        style.hMargin = 0;
        style.vMargin = 0;
        overlay->panelStrip->setExpandInfo(style);
    }
    const int p = overlay->panelFont.pixelSize();
    const int l = QFontMetrics(overlay->panelFont).leading();
    const float w = float(std::max(l, 4) + 5 * p);
    const ViewerSetting *s = getSetting();
    if (s->panelVisible) {
        const QColor c = overlayColorOf(s->panelColor);
        // QRect takes both corners as inside the rectangle, hence the -1. With a width of 800 and
        // a 12 pixel font it covers 800 x 90 pixels.
        overlay->panelStrip->setRectangle(QRect(QPoint(0, 0), QPoint(width() - 1, int(5 * p + 30) - 1)), c, c);
        overlay->panelStrip->render();
    }
    const QString text = ViewerOverlayState::panelLines(*s, overlay->frameRate);
    if (!s->systemPanelVisible || text.isEmpty())
        return;
    if (viewerType() == VT_GRAPHICS_VIEW) {
        if (URichTextItem *item = overlay->panelRichText) {
            item->setHtml(QStringLiteral("<font color=\"") + overlayColorOf(s->sysColor).name() +
                          QStringLiteral("\">") + text + QStringLiteral("</font>"));
            // Scene coordinates run downwards, so w is taken off the height to place the text near
            // the bottom edge.
            item->setPos(120, height() - w);
            item->setVisible(true);
        }
    } else if (overlay->panelText) {
        overlay->panelText->setPosition(Point3<float>(120.0f, w - 50.0f, 0.0f));
        overlay->panelText->setText(text);
        overlay->panelText->drawInWindow();
    }
}

void IViewer::drawOverlayArea(const QTime &frameTime)
{
    // Saves the enable flags, so switching off the depth test here does not reach the drawing that
    // follows the overlay.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    displayPanelInfo();
    GLError::listen(__LINE__, __FILE__);
    doShowExpandInfo();
    GLError::listen(__LINE__, __FILE__);
    // Timing runs only while the system panel is shown. The panel was drawn above, so it shows the
    // rate of the previous timed frame.
    if (getSetting()->systemPanelVisible) {
        ViewerOverlayState *overlay = overlayState();
        // The frame's start is a time of day: a frame across midnight wraps.
        const int ms = frameTime.msecsTo(QTime::currentTime());
        // From 23:59:59.990 to 00:00:00.010 msecsTo gives -86399980, and adding a day's 86400000
        // leaves 20 ms.
        const float t = float(ms < 0 ? ms + 24 * 3600 * 1000 : ms);
        overlay->frameRate = ViewerOverlayState::recordFrameTime(t);
        overlay->lastFrameTime = t;
        GLError::listen(__LINE__, __FILE__);
    }
    // The steps above may leave another matrix mode selected, and the pop must hit the modelview
    // stack pushed at the start.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void UGLViewer::drawArea(QPainter *, const QTime &frameTime)
{
    drawOverlayArea(frameTime);
}

// Prepares the text objects before drawing. Only the GL widget form gets panelText, and
// panelRichText starts null; displayPanelInfo skips whichever is absent.
void IViewer::initSystemTexts()
{
    ViewerOverlayState *overlay = overlayState();
    QFont letterFont(QStringLiteral("arial"));
    letterFont.setPixelSize(10);
    const struct { const char *text; Color4<float> colour; } letters[] = {
        {"X", {1, 0, 0, 1}}, {"Y", {0, 1, 0, 1}}, {"Z", {0, 0, 1, 1}}};
    // The letters table needs one entry for each slot of axisLetters, as the index runs over both.
    for (size_t i = 0; i < overlay->axisLetters.size(); ++i) {
        auto letter = std::make_shared<UText2>();
        letter->setFont(letterFont);
        letter->setText(QString::fromLatin1(letters[i].text));
        letter->setColor(letters[i].colour);
        letter->setFillColor(Color4<float>(0, 0, 0, 0));
        letter->setAlignment(1);
        overlay->axisLetters[i] = letter;
    }
    overlay->panelRichText = nullptr;
    if (viewerType() == VT_GL_WIDGET) {
        const Color4<unsigned char> &c = getSetting()->sysColor;
        overlay->panelText = std::make_shared<UText2>();
        overlay->panelText->setFont(overlay->panelFont);
        overlay->panelText->setColor(Color4<float>(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f));
    }
}

void IViewer::setCursorTrack(TrackMode *mode)
{
    if (valueBool(QStringLiteral("ViewerBlockCursor")))
        return;
    QMap<QString, QCursor> &cursors = overlayState()->cursors;
    // The cursors are made on the first call and kept, so the pictures are loaded once per viewer.
    if (cursors.isEmpty()) {
        cursors.insert(QString(), QCursor(Qt::ArrowCursor));
        const struct { const char *mode; const char *picture; } pictures[] = {
            {"SphereMode", ":/images/cursors/plain_trackball.png"},
            {"PanMode", ":/images/cursors/plain_pan.png"},
            {"ScaleMode", ":/images/cursors/plain_zoom.png"},
            {"PickMode", ":/images/cursors/plain_pick.png"}};
        for (const auto &p : pictures)
            cursors.insert(QString::fromLatin1(p.mode), QCursor(QPixmap(QString::fromLatin1(p.picture)), 1, 1));
    }
    const QString key = mode ? QString::fromLatin1(mode->Name()) : QString();
    // A mode without a picture gets the arrow, which is stored under its name for the next call.
    if (!cursors.contains(key))
        cursors.insert(key, QCursor(Qt::ArrowCursor));
    setCursor(cursors.value(key));
}

} // namespace core
