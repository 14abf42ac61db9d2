/*
 * Keeps a list of short help entries and shows them on a button and in a separate pop-up list,
 * both placed as overlays of one viewer. The public text methods are thin wrappers that all end in
 * processText(), which edits the entries, then the button text, and last the panel width. The add,
 * remove, clear and recove commands also refill the pop-up list. createGraph() has to run before
 * the list can be positioned, and it fixes the show type that decides whether hovering or a click
 * and F1 open the list.
 */
#include "dental/FloatTextWidget.h"
#include "appconfig/LanguageLoader.h"
#include "viewer/IGraphPosition.h"
#include "viewer/IViewer.h"
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <algorithm>

namespace {

// Null until the first Instance() and again from the moment destroyInstance() starts.
FloatTextWidget *theFloatTextPanel = nullptr;

const QString kFloatTextMissing = QStringLiteral("NullValue");
// Used by both rebuildList() and enterEvent(), so the list height is this times the row count:
// three entries give 60 pixels.
const int kFloatListRowHeight = 20;

int floatScreenWidth()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() : 0;
}

QString floatTranslated(const QString &id, const QString &module)
{
    return LanguageLoader::instance()->lang(id, module, kFloatTextMissing);
}

// The viewer's overlay of that name, or a new widget overlay of the viewer stored under it;
// null for a viewer that keeps no overlays.
std::shared_ptr<core::IGraphPosition> floatOverlayOf(core::IViewer *viewer, const QString &name, QWidget *widget,
                                                     bool *made)
{
    *made = false;
    // An overlay found under the name is returned as it is, without being tied to the given
    // widget. As made stays false, the caller leaves its position alone.
    if (auto existing = viewer->findGraphPosition(name))
        return existing;
    core::IViewer::GraphPositionMap *placements = viewer->graphPositionMap();
    if (!placements)
        return nullptr;
    auto placement = std::make_shared<core::IGraphPosition>(viewer, widget);
    // The overlay keeps the name as given, while the viewer's map is keyed by the lower-case form.
    placement->setName(name);
    (*placements)[name.toLower()] = placement;
    *made = true;
    return placement;
}

// One help text in one of three forms. A plain entry holds a language id and its module, a direct
// entry holds literal text, and an expanded entry holds one line of a translation that was already
// looked up.
struct FloatTextEntry
{
    QString key;
    QString value;
    bool direct = false;
    bool expanded = false;

    // A plain entry is translated anew on each call, whereas an expanded one keeps the wording it
    // had when it was added.
    QString displayText() const { return direct || expanded ? value : floatTranslated(key, value); }

    // Decides what counts as the same text, both for refusing duplicates and for removal. Two
    // direct entries compare by key alone, so their texts may differ.
    bool matches(const FloatTextEntry &other) const
    {
        if (direct && other.direct)
            return key == other.key;
        // The lines of one translation carry keys such as Tip_0 and Tip_2, so a request for Tip
        // has to match by prefix to reach them all. The test runs both ways because either side
        // may be the longer key.
        if (expanded || other.expanded)
            return key.startsWith(other.key) || other.key.startsWith(key);
        return key == other.key && value == other.value;
    }
};

} // namespace

struct FloatTextWidget::PImpl
{
    // Non-null once createGraph() has bound the panel, which is what makes later calls leave the
    // binding alone.
    core::IViewer *viewer = nullptr;
    ShowType showType = 0;
    std::shared_ptr<core::IGraphPosition> panelGraph;
    std::shared_ptr<core::IGraphPosition> listGraph;
    std::shared_ptr<HelpHandler> helpHandler;
    float leftOffset = 0.0f;
    // Exactly -1 means that the list is placed from the bottom, above the panel.
    float topBegin = -1.0f;
    QPushButton *button = nullptr;
    QListWidget *list = nullptr;
    QString separator = QStringLiteral("    ");
    QList<FloatTextEntry> entries;
    QList<FloatTextEntry> backup;
    // Kept apart from the backup list because an empty backup is valid too: restoring it empties
    // the panel.
    bool backedUp = false;

    QString joinedDisplayTexts(const QList<FloatTextEntry> &from) const
    {
        QStringList texts;
        for (const FloatTextEntry &e : from)
            texts << e.displayText();
        return texts.join(separator);
    }

    // Refills the list from the entries and fits its size to them. The width is that of the widest
    // text, measured in the button's font. An empty list keeps its former size, which does not
    // show because showHideFloatText() and enterEvent() do not open a list without rows.
    void rebuildList()
    {
        list->clear();
        const QFontMetrics metrics(button->font());
        int widest = 0;
        for (const FloatTextEntry &e : entries) {
            const QString text = e.displayText();
            list->addItem(text);
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
        if (list->count() > 0) {
            list->setFixedWidth(widest);
            list->setFixedHeight(kFloatListRowHeight * list->count());
        }
    }
};

// Creates a widget, so the first call needs a running QApplication and has to come from the GUI
// thread. The post routine is registered together with the creation.
FloatTextWidget *FloatTextWidget::Instance()
{
    if (!theFloatTextPanel) {
        theFloatTextPanel = new FloatTextWidget;
        qAddPostRoutine(&FloatTextWidget::destroyInstance);
    }
    return theFloatTextPanel;
}

void FloatTextWidget::destroyInstance()
{
    FloatTextWidget *panel = theFloatTextPanel;
    // Cleared before the delete, so the global never points at a panel that is being destroyed.
    theFloatTextPanel = nullptr;
    delete panel;
}

FloatTextWidget::FloatTextWidget()
    : QFrame(nullptr)
    , d(std::make_shared<PImpl>())
{
    setObjectName(QStringLiteral("FloatTextWidget"));
    const int screenWidth = floatScreenWidth();
    setFixedWidth(screenWidth / 2 - 10);

    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto spacer = new QLabel(this);
    spacer->setFixedWidth(3);
    layout->addWidget(spacer);
    d->button = new QPushButton(this);
    d->button->setObjectName(QStringLiteral("Zy_button_label"));
    // Without focus on the button, a click on it leaves the keyboard focus where it was.
    d->button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(d->button);
    connect(d->button, &QPushButton::clicked, this, &FloatTextWidget::showHideFloatText);

    // Floats as a window of its own; the panel deletes it.
    d->list = new QListWidget;
    d->list->setObjectName(QStringLiteral("FloatTextWidget-List"));
    d->list->hide();
    d->list->setFrameShape(QFrame::NoFrame);
    // Only a starting width; rebuildList() replaces it as soon as there are rows.
    d->list->setFixedWidth(screenWidth - 220);
    d->list->setStyleSheet(QStringLiteral("border:0px;"));
    d->list->setFocusPolicy(Qt::NoFocus);
    d->list->setSelectionRectVisible(false);
    d->list->setSelectionMode(QAbstractItemView::NoSelection);
}

FloatTextWidget::~FloatTextWidget()
{
    // The list is created without a parent, so the QFrame destructor would not delete it along
    // with the panel's children.
    delete d->list;
}

std::shared_ptr<core::IGraphPosition> FloatTextWidget::createGraph(core::IViewer *viewer, ShowType type)
{
    // The first viewer wins. A later call changes neither the viewer nor the show type, even if it
    // passes other values.
    if (d->viewer || !viewer)
        return d->panelGraph;
    d->showType = type;
    d->viewer = viewer;
    d->helpHandler = std::make_shared<HelpHandler>(this);
    d->helpHandler->setName(QStringLiteral("FloatHelpHandler"));
    viewer->addEventHandler(d->helpHandler);
    bool madePanel = false;
    d->panelGraph = floatOverlayOf(viewer, objectName(), this, &madePanel);
    // Only a newly made overlay is placed and shown. This test also guards the pointer, which is
    // null for a viewer that keeps no overlays.
    if (madePanel) {
        d->panelGraph->setPosition(core::EP_LEFT_BOTTOM, 2.0f, 0.0f);
        show();
    }
    bool madeList = false;
    d->listGraph = floatOverlayOf(viewer, d->list->objectName(), d->list, &madeList);
    if (madeList)
        d->list->hide();
    return d->panelGraph;
}

void FloatTextWidget::setText(const QString &id, const QString &module)
{
    processText(QStringLiteral("set"), id, module, false);
}

void FloatTextWidget::setDirectText(const QString &key, const QString &text)
{
    processText(QStringLiteral("set"), key, text, true);
}

void FloatTextWidget::addText(const QString &id, const QString &module)
{
    processText(QStringLiteral("add"), id, module, false);
}

void FloatTextWidget::addDirectText(const QString &key, const QString &text)
{
    processText(QStringLiteral("add"), key, text, true);
}

void FloatTextWidget::removeText(const QString &id, const QString &module)
{
    processText(QStringLiteral("remove"), id, module, false);
}

void FloatTextWidget::removeDirectText(const QString &key)
{
    processText(QStringLiteral("remove"), key, QString(), true);
}

void FloatTextWidget::clearText()
{
    processText(QStringLiteral("clear"), QString(), QString(), false);
}

void FloatTextWidget::backupText()
{
    processText(QStringLiteral("backup"), QString(), QString(), false);
}

void FloatTextWidget::recoveText()
{
    processText(QStringLiteral("recove"), QString(), QString(), false);
}

// Runs in three steps: build the entries the command brings, apply the command, then fit the
// button and panel to the new text. With a show type other than 0 the entries change in the same
// way, but the button text does not follow them.
void FloatTextWidget::processText(const QString &command, const QString &key, const QString &value, bool direct)
{
    const bool onButton = d->showType == 0;
    QList<FloatTextEntry> fresh;
    if (direct) {
        fresh << FloatTextEntry{key, value, true, false};
    } else {
        if (command == QLatin1String("set") || command == QLatin1String("add")) {
            // A multi-line translation becomes one entry per non-empty line, numbered by line.
            const QString text = floatTranslated(key, value).trimmed();
            if (!text.isEmpty() && text.contains(QLatin1Char('\n'))) {
                const QStringList parts = text.split(QLatin1Char('\n'));
                // The key number is the line's index before blank lines are dropped: a translation
                // of A, a blank line and B under Tip gives Tip_0 and Tip_2.
                for (int i = 0; i < parts.size(); ++i) {
                    const QString part = parts[i].trimmed();
                    if (!part.isEmpty())
                        fresh << FloatTextEntry{key + QLatin1Char('_') + QString::number(i), part, false, true};
                }
            }
        }
        // Covers a one-line or empty translation, as well as commands that need no lookup.
        if (fresh.isEmpty())
            fresh << FloatTextEntry{key, value, false, false};
    }

    if (command == QLatin1String("set")) {
        d->entries.clear();
        d->entries << FloatTextEntry{key, value, direct, false};
        if (onButton)
            d->button->setText(direct ? value : floatTranslated(key, value));
    } else if (command == QLatin1String("add")) {
        // One match drops the whole addition, so the lines of a translation go in together or not
        // at all. New entries are not compared with each other, since Tip_1 is a prefix of Tip_10
        // and would count as a duplicate. The early return skips the resizing because the button
        // text has not changed.
        for (const FloatTextEntry &n : fresh) {
            for (const FloatTextEntry &e : d->entries) {
                if (e.matches(n)) {
                    d->rebuildList();
                    return;
                }
            }
        }
        d->entries << fresh;
        if (onButton) {
            const QString added = d->joinedDisplayTexts(fresh);
            // Trimming removes the leading separator when the button was empty before.
            d->button->setText((d->button->text() + d->separator + added).trimmed());
        }
        d->rebuildList();
    } else if (command == QLatin1String("remove")) {
        // The request is never marked as expanded; matches() still finds expanded lines because
        // they bring that flag themselves. For a direct request the empty value does not matter.
        const FloatTextEntry request{key, value, direct, false};
        d->entries.erase(std::remove_if(d->entries.begin(), d->entries.end(),
                                        [&](const FloatTextEntry &e) { return e.matches(request); }),
                         d->entries.end());
        if (onButton)
            d->button->setText(d->joinedDisplayTexts(d->entries));
        d->rebuildList();
    } else if (command == QLatin1String("clear")) {
        d->entries.clear();
        if (onButton)
            d->button->setText(QString());
        d->rebuildList();
    } else if (command == QLatin1String("backup")) {
        // There is one backup level, so a second backup replaces the first. The current entries
        // stay in place.
        d->backedUp = true;
        d->backup = d->entries;
    } else if (command == QLatin1String("recove")) {
        // Without this test, a recove with no backup would wipe the current entries.
        if (!d->backedUp)
            return;
        d->entries = d->backup;
        if (onButton)
            d->button->setText(d->joinedDisplayTexts(d->entries));
        d->rebuildList();
        // A backup can be restored once; the next recove does nothing until a new backup is made.
        d->backup.clear();
        d->backedUp = false;
    } else {
        return;
    }

    if (!onButton) {
        d->button->setText(floatTranslated(QStringLiteral("Help"), QStringLiteral("Common")));
        d->button->resize(d->button->sizeHint());
        resize(sizeHint());
    } else {
        const int w = QFontMetrics(d->button->font()).horizontalAdvance(d->button->text());
        const int h = floatScreenWidth() / 2;
        // The panel follows its text up to half the screen. On a screen 1920 wide the cap is 960:
        // a text of 300 gives 310, and one of 955 gives 960.
        setFixedWidth(w < h - 10 ? w + 10 : h);
    }
}

// Only stores the value; the list moves at the next updatePosition().
void FloatTextWidget::setChildWidgetLeftOffset(float offset)
{
    d->leftOffset = offset;
}

void FloatTextWidget::setChildWidgetTopBegin(float top)
{
    d->topBegin = top;
}

void FloatTextWidget::updatePosition()
{
    if (!d->panelGraph || !d->listGraph)
        return;
    // With a panel offset of 2 and no extra left offset, the list starts at 8.
    const float x = d->panelGraph->xOffset() + 6.0f + d->leftOffset;
    if (d->topBegin == -1.0f)
        d->listGraph->setPosition(core::EP_LEFT_BOTTOM, x, float(height()) + d->panelGraph->yOffset() + 2.0f);
    else
        d->listGraph->setPosition(core::EP_LEFT_TOP, x, d->topBegin);
    d->listGraph->updatePosition();
}

// Serves both the button and F1. Show type 0 is left out because there the pointer alone opens and
// closes the list.
void FloatTextWidget::showHideFloatText()
{
    if (d->showType == 0)
        return;
    if (d->list->isVisible()) {
        d->list->hide();
        return;
    }
    // The panel height may have changed while the list was hidden, so it is placed before it is
    // shown.
    updatePosition();
    if (d->list->count() > 0)
        d->list->show();
}

void FloatTextWidget::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    // Hovering opens the list from two rows on, while showHideFloatText() opens it with a single
    // row. The list overlay exists only after createGraph().
    if (d->list->count() >= 2 && d->listGraph) {
        d->list->setFixedHeight(kFloatListRowHeight * d->list->count());
        updatePosition();
        if (d->showType == 0)
            d->list->show();
    }
}

void FloatTextWidget::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    // In the other show types the list stays open until it is toggled again.
    if (d->showType == 0)
        d->list->hide();
}

HelpHandler::HelpHandler(FloatTextWidget *panel)
    : m_panel(panel)
{
}

// The event type is tested first, since the cast to QKeyEvent is valid only for key events. An F1
// release returns true even when show type 0 leaves the list unchanged. The panel pointer is not
// owned, so the panel must outlive the handling of events.
bool HelpHandler::handle(QEvent *event, core::IViewer * /*viewer*/)
{
    if (event->type() != QEvent::KeyRelease || static_cast<QKeyEvent *>(event)->key() != Qt::Key_F1)
        return false;
    m_panel->showHideFloatText();
    return true;
}
