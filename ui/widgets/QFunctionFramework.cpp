/*
 * Ties clickable buttons to the regions they bring up, for a plain framework fed by a button sheet
 * or a navigation bar, and for a title-bar framework that also drives stacks of regions, apply
 * frames and client pages. Registration stores the button and its region in a map and connects the
 * click; a click then leads to an activation that shows the region and leaves only that button
 * checked. A sheet or navigation frame must be set before regions can be added, and the title-bar
 * framework's property container must be set before too, because regions enter it only at
 * registration. The small templates at the top work on either framework's map.
 */
#include "QFunctionFramework.h"
#include "Buttons.h"
#include "QTaskRegion.h"
#include "WebLink.h"
#include "WidgetSupport.h"
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtDebug>

namespace {
const char kSheetButtonNull[] = "setActivedRegion::SheetButton is null.";
const char kNavButtonNull[] = "setActivedRegion::NavButton is null.";
// Logged when a button is not a key of the map, even if the map holds other buttons.
const char kNotRegistered[] = "setActivedRegion::list is empty.";

// The button is itself a key of the map, so it is unchecked with the rest and must be checked
// last. setChecked() emits toggled() but not clicked(), so this does not re-enter the activation
// slots. Keys are dereferenced, so a deleted button must not stay in the map.
template <class Map> void checkOnly(const Map &regions, QToolButton *button)
{
    for (auto it = regions.begin(); it != regions.end(); ++it)
        it.key()->setChecked(false);
    button->setChecked(true);
}

template <class Map> void setAllEnabled(const Map &regions, bool enable)
{
    for (auto it = regions.begin(); it != regions.end(); ++it)
        it.key()->setEnabled(enable);
}

// Acts on the keys, which are the buttons; the regions keep their visibility.
template <class Map> void setAllVisible(const Map &regions, bool visible)
{
    for (auto it = regions.begin(); it != regions.end(); ++it)
        it.key()->setVisible(visible);
}

// QMap orders its keys by pointer, so for a region registered under two buttons the one with the
// lower address is changed, not the one added first. A region that is not in the map changes
// nothing.
template <class Map> void setFirstVisibleFor(const Map &regions, QFunctionRegion *region, bool visible)
{
    for (auto it = regions.begin(); it != regions.end(); ++it) {
        if (it.value() == region) {
            it.key()->setVisible(visible);
            return;
        }
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------

QFunctionSheet::QFunctionSheet(QWidget *)
{
    QHBoxLayout *layout = new QHBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

QFunctionSheet::~QFunctionSheet() = default;

QSheetButton *QFunctionSheet::addButton(const QString &text, bool addStretch)
{
    QSheetButton *button = new QSheetButton;
    button->setText(text);
    layout()->addWidget(button);
    if (addStretch)
        this->addStretch();
    return button;
}

void QFunctionSheet::addStretch()
{
    // The cast relies on the horizontal box installed by the constructor; giving the sheet another
    // kind of layout would break it.
    static_cast<QHBoxLayout *>(layout())->addStretch(0);
}

void QFunctionSheet::addWidget(QWidget *widget)
{
    layout()->addWidget(widget);
}

// ---------------------------------------------------------------------------------------------

QFunctionSheetV1::QFunctionSheetV1(QWidget *parent)
    : QFrame(parent)
{
    m_left = new QHBoxLayout;
    m_left->setSpacing(3);
    m_right = new QHBoxLayout;
    QHBoxLayout *layout = new QHBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_left);
    // The stretch between the two rows pushes them to opposite ends of the sheet.
    layout->addStretch();
    layout->addLayout(m_right);
    setLayout(layout);
    setLineWidth(1);
}

QFunctionSheetV1::~QFunctionSheetV1() = default;

QSheetButton *QFunctionSheetV1::addButton(const QString &text)
{
    return addButton(text, 0);
}

QSheetButton *QFunctionSheetV1::addButton(const QString &text, int stretch)
{
    QSheetButton *button = new QSheetButton;
    button->setText(text);
    m_left->addWidget(button, stretch);
    return button;
}

QVLine *QFunctionSheetV1::addSeparator()
{
    QVLine *line = new QVLine(1);
    line->setObjectName(QStringLiteral("nv_line"));
    m_left->addWidget(line);
    return line;
}

QSmallButton *QFunctionSheetV1::addSmallButton(const QString &iconPath)
{
    QSmallButton *button = new QSmallButton(iconPath);
    m_right->addWidget(button);
    return button;
}

// ---------------------------------------------------------------------------------------------

QFunctionFramework::QFunctionFramework(QWidget *parent)
    : m_parent(parent)
{
}

QFunctionFramework::~QFunctionFramework() = default;

// Sheet and navigation frame exclude each other: setting one, even to null, drops the pointer to
// the other. Regions registered earlier stay in the map, and the sheet is not added to this
// layout.
void QFunctionFramework::setFunctionSheet(QFunctionSheet *sheet)
{
    m_sheet = sheet;
    m_navFrame = nullptr;
}

void QFunctionFramework::setNavFrame(NavFrame *frame)
{
    m_navFrame = frame;
    m_sheet = nullptr;
}

NavBar *QFunctionFramework::getNavBar() const
{
    return m_navFrame ? m_navFrame->getNavBar() : nullptr;
}

// The button is neither registered nor connected, so clicking it activates no region, and passing
// it to setActivedRegion() only logs a line.
QSheetButton *QFunctionFramework::addTitleButton(const QString &text)
{
    return m_sheet ? m_sheet->addButton(text, false) : nullptr;
}

// The new region has no parent and is not added to this layout. The caller has to place it before
// it is activated, since show() on a parentless widget opens a separate window.
QPair<QSheetButton *, QFunctionRegion *> QFunctionFramework::addFunctionRegion(const QString &name, BoxMode mode)
{
    if (!m_sheet) {
        qWarning("QFunctionFramework::addFunctionRegion: no function sheet is set, region %s not added",
                 qPrintable(name));
        return {nullptr, nullptr};
    }
    QSheetButton *button = m_sheet->addButton(name, false);
    button->setObjectName(QStringLiteral("QSheet_default"));
    QFunctionRegion *region = new QFunctionRegion(nullptr, mode);
    region->setName(name);
    registerRegion(button, region);
    return {button, region};
}

QSheetButton *QFunctionFramework::addFunctionRegion(const QString &name, QFunctionRegion *region)
{
    // Checked before the button is made, so that a refused call leaves no stray button on the
    // sheet.
    if (!region || !m_sheet)
        return nullptr;
    QSheetButton *button = m_sheet->addButton(name, false);
    region->setName(name);
    registerRegion(button, region);
    return button;
}

NavButton *QFunctionFramework::addNavButton(const NavBarStep &step, QFunctionRegion *region)
{
    if (!region || !m_navFrame)
        return nullptr;
    NavButton *button = m_navFrame->getNavBar()->addStep(step);
    region->setName(step.text);
    m_regions.insert(button, region);
    // The lambda carries the button itself, so this path needs no sender() cast. With this object
    // as context, the connection ends when the framework is destroyed.
    connect(button, &QAbstractButton::clicked, this, [this, button] { setActiveNavButton(button); });
    return button;
}

void QFunctionFramework::registerRegion(QToolButton *button, QFunctionRegion *region)
{
    // Activation checks the button, so it must be able to hold the check.
    button->setCheckable(true);
    m_regions.insert(button, region);
    // The slot is virtual, so an override in a subclass receives these clicks.
    connect(button, SIGNAL(clicked()), this, SLOT(doChangeSheet()));
}

// The entry goes before the button is deleted, because the map helpers dereference every key. The
// region is not deleted and stays with its owner. The deletion is immediate, so do not call this
// from the button's own clicked() handler. An unregistered button is left alone.
void QFunctionFramework::removeRegion(QSheetButton *button)
{
    if (!m_regions.contains(button))
        return;
    m_regions.remove(button);
    delete button;
}

// Both refusals return before any check state changes, so the previously checked button stays
// checked. Showing a region does not hide the one shown before it.
bool QFunctionFramework::activate(QToolButton *button, const char *nullLine)
{
    if (!button) {
        qDebug("%s", nullLine);
        return false;
    }
    auto it = m_regions.constFind(button);
    if (it == m_regions.constEnd()) {
        qDebug("%s", kNotRegistered);
        return false;
    }
    if (it.value())
        it.value()->show();
    checkOnly(m_regions, button);
    return true;
}

void QFunctionFramework::setActivedRegion(QSheetButton *button)
{
    activate(button, kSheetButtonNull);
}

void QFunctionFramework::doChangeSheet()
{
    // sender() is null when the slot is called directly rather than by a signal; the call then
    // ends in the null-button log line.
    setActivedRegion(qobject_cast<QSheetButton *>(sender()));
}

void QFunctionFramework::setActiveNavButton(NavButton *button)
{
    // Cleared first, so a failed call leaves no active step. For example, with one step active,
    // passing null makes getActivedNavButton() return null while that step's button remains
    // checked.
    m_activeNav = nullptr;
    if (!m_navFrame || !button) {
        qDebug("%s", kNavButtonNull);
        return;
    }
    if (activate(button, kNavButtonNull))
        m_activeNav = button;
}

void QFunctionFramework::enableStateButtons(bool enable)
{
    setAllEnabled(m_regions, enable);
}

void QFunctionFramework::toggleFunctionRegionVisible(bool visible)
{
    setAllVisible(m_regions, visible);
}

void QFunctionFramework::toggleSheetVisible(QFunctionRegion *region, bool visible)
{
    setFirstVisibleFor(m_regions, region, visible);
}

// The two setters clear each other's pointer, so at most one of these branches runs.
void QFunctionFramework::setSheetVisible(bool visible)
{
    if (m_sheet)
        m_sheet->setVisible(visible);
    if (m_navFrame)
        m_navFrame->setVisible(visible);
}

// Each call appends below what the layout already holds; earlier widgets are not replaced, and the
// two strings are ignored.
void QFunctionFramework::setClientWidget(QWidget *widget, const QString &, const QString &)
{
    addWidget(widget);
}

// ---------------------------------------------------------------------------------------------

QFunctionFrameworkV1::QFunctionFrameworkV1(QWidget *parent)
    : m_parent(parent)
{
    m_clients = new QStackedWidget;
    addWidget(m_clients);

    // A child of the host, so that showing it never opens a window of its own; the host places it.
    m_regionFrame = new QFrame(parent);
    m_regionFrame->setLineWidth(1);
    m_regionFrame->setFixedWidth(120);
    QHBoxLayout *frameLayout = new QHBoxLayout(m_regionFrame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    // An explicit hide keeps the frame hidden when its parent is shown, and makes the first
    // doFullScreen() call turn full screen on.
    m_regionFrame->hide();

    m_taskRegion = new QTaskRegion;
}

QFunctionFrameworkV1::~QFunctionFrameworkV1()
{
    // Widgets with a parent are destroyed by that parent, so only unadopted ones are deleted here.
    // The QPointer members read as null if a host has already destroyed them.
    for (QWidget *widget : {static_cast<QWidget *>(m_taskRegion), static_cast<QWidget *>(m_regionFrame),
                            static_cast<QWidget *>(m_clients)}) {
        if (widget && !widget->parent())
            delete widget;
    }
}

// The sheet's buttons must be set before this call, as one set later is not connected. Call it
// once per sheet: a second call would double the connections, and one click would then toggle full
// screen twice.
void QFunctionFrameworkV1::setFunctionSheet(QFunctionSheetV1 *sheet)
{
    m_sheet = sheet;
    if (!sheet)
        return;
    if (sheet->getFullScreenButton())
        connect(sheet->getFullScreenButton(), SIGNAL(clicked()), this, SLOT(doFullScreen()));
    if (sheet->getCloseDesignButton())
        connect(sheet->getCloseDesignButton(), SIGNAL(clicked()), this, SLOT(doCloseCurrentSheet()));
    if (sheet->getHelpButton())
        connect(sheet->getHelpButton(), SIGNAL(clicked()), this, SLOT(doOpenHelp()));
    if (sheet->getSkinButton())
        connect(sheet->getSkinButton(), SIGNAL(clicked()), this, SIGNAL(signalSkin()));
    if (sheet->getWebButton())
        connect(sheet->getWebButton(), SIGNAL(clicked()), this, SLOT(doWeb()));
}

QSheetButton *QFunctionFrameworkV1::addTitleButton(const QString &text)
{
    return m_sheet ? m_sheet->addButton(text) : nullptr;
}

QVLine *QFunctionFrameworkV1::addSeparatorLine()
{
    return m_sheet ? m_sheet->addSeparator() : nullptr;
}

QPair<QSheetButton *, QFunctionRegion *> QFunctionFrameworkV1::addFunctionRegion(const QString &name, BoxMode mode)
{
    if (!m_sheet) {
        qWarning("QFunctionFrameworkV1::addFunctionRegion: no function sheet is set, region %s not added",
                 qPrintable(name));
        return {nullptr, nullptr};
    }
    QSheetButton *button = m_sheet->addButton(name);
    button->setObjectName(QStringLiteral("QSheet_default"));
    QFunctionRegion *region = new QFunctionRegion(nullptr, mode);
    region->setName(name);
    registerRegion(button, region);
    return {button, region};
}

QSheetButton *QFunctionFrameworkV1::addFunctionRegion(const QString &name, QFunctionRegion *region)
{
    if (!region || !m_sheet)
        return nullptr;
    // 132 is a stretch factor, not a width: beside buttons added with 0, this one is favoured for
    // the row's spare width, and two such buttons get equal shares.
    QSheetButton *button = m_sheet->addButton(name, 132);
    region->setName(name);
    registerRegion(button, region);
    return button;
}

// The property container becomes the region's parent, and its page index follows the order of
// registration. A region registered while no container is set does not become one of its pages
// later.
void QFunctionFrameworkV1::registerRegion(QSheetButton *button, QFunctionRegion *region)
{
    if (m_propContainer)
        m_propContainer->addWidget(region);
    button->setCheckable(true);
    m_regions.insert(button, region);
    connect(button, SIGNAL(clicked()), this, SLOT(doChangeSheet()));
}

void QFunctionFrameworkV1::addApplyFrame(QSheetButton *button, QWidget *frame)
{
    if (!m_applyContainer) {
        qWarning("QFunctionFrameworkV1::addApplyFrame: no apply container is set, frame not added");
        return;
    }
    // Entries are made only when a container exists, which setActivedRegion() relies on. A second
    // frame for the same button replaces the entry, but the first frame stays a page of the
    // container.
    m_applyFrames.insert(button, frame);
    m_applyContainer->addWidget(frame);
}

void QFunctionFrameworkV1::removeRegion(QSheetButton *button)
{
    auto it = m_regions.find(button);
    if (it == m_regions.end())
        return;
    // removeWidget() does not delete the region, which remains a child of the container. Later
    // pages move down: after removing page 1 of 0, 1 and 2, the former page 2 is page 1, which
    // matters to callers that select by index.
    if (m_propContainer && it.value())
        m_propContainer->removeWidget(it.value());
    m_regions.erase(it);
    m_applyFrames.remove(button);
    delete button;
}

// The returned index is the header's. It matches the page in the client stack only while headers
// and clients are added and removed in pairs.
int QFunctionFrameworkV1::addClient(QWidget *widget, const QString &text, const QString &iconPath)
{
    const int index = m_taskRegion->addHeader(text, iconPath);
    m_clients->addWidget(widget);
    return index;
}

int QFunctionFrameworkV1::clientCount() const
{
    return m_clients->count();
}

QWidget *QFunctionFrameworkV1::getClient(int index) const
{
    return m_clients->widget(index);
}

int QFunctionFrameworkV1::getClientIndex(QWidget *widget) const
{
    return m_clients->indexOf(widget);
}

QWidget *QFunctionFrameworkV1::getActivedClient() const
{
    return m_clients->currentWidget();
}

// Gives -1 when there are no clients, just as getActivedClient() gives null.
int QFunctionFrameworkV1::getActivedClientIndex() const
{
    return m_clients->currentIndex();
}

// Needs a property container; the callers check for one. The container is resized before its
// parent so that the parent adapts to the new size.
void QFunctionFrameworkV1::adjustContainer()
{
    m_propContainer->adjustSize();
    if (QWidget *parent = m_propContainer->parentWidget())
        parent->adjustSize();
}

// One index selects the header tab, the property page and the client, so the three must be kept in
// the same order. Index 2 selects the third of each and shows the close-design button; index 0
// selects the first and hides it.
void QFunctionFrameworkV1::setActivedClient(int index)
{
    m_taskRegion->getPageHeader()->getHeaderContainer()->setCurrentIndex(index);
    if (m_propContainer) {
        m_propContainer->setCurrentIndex(index);
        adjustContainer();
    }
    m_clients->setCurrentIndex(index);
    showCurrentCloseBt(index != 0);
}

// Switches the client page only; the header, the property page and the close-design button stay as
// they are.
void QFunctionFrameworkV1::doChangePage(int index)
{
    m_clients->setCurrentIndex(index);
}

// Removes page and tab at the same index to keep the two aligned. The page is not deleted and
// remains a child of the client stack.
void QFunctionFrameworkV1::doRemovePage(int index)
{
    if (QWidget *page = m_clients->widget(index))
        m_clients->removeWidget(page);
    m_taskRegion->getPageHeader()->getHeaderContainer()->removeTab(index);
}

void QFunctionFrameworkV1::setActivedRegion(QSheetButton *button)
{
    if (!button) {
        qDebug("%s", kSheetButtonNull);
        return;
    }
    auto it = m_regions.constFind(button);
    if (it == m_regions.constEnd()) {
        qDebug("%s", kNotRegistered);
        return;
    }
    QFunctionRegion *region = it.value();
    if (region) {
        region->show();
        if (m_propContainer) {
            QWidget *parent = m_propContainer->parentWidget();
            if (parent)
                parent->adjustSize();
            m_propContainer->adjustSize();
            m_propContainer->setCurrentWidget(region);
            if (parent)
                parent->adjustSize();
            // Walks up from the container to the nearest object whose class name is exactly
            // QPropTool and notifies that one only. A subclass with its own meta-object has
            // another name and does not match; without a match no event is sent.
            for (QObject *o = m_propContainer; o; o = o->parent()) {
                if (qstrcmp(o->metaObject()->className(), "QPropTool") == 0) {
                    ZyUI::sendCustomEvent(o, PropToolEvent);
                    break;
                }
            }
        }
    }
    // A button without an apply frame leaves the apply container on its previous page. The
    // container is used unchecked because an entry proves it was set, so it must not be reset to
    // null while entries exist.
    if (QWidget *apply = m_applyFrames.value(button, nullptr))
        m_applyContainer->setCurrentWidget(apply);
    checkOnly(m_regions, button);
}

void QFunctionFrameworkV1::doChangeSheet()
{
    setActivedRegion(qobject_cast<QSheetButton *>(sender()));
}

void QFunctionFrameworkV1::showCurrentFuntionSheet()
{
    emit signalShowFuntionSheet();
}

void QFunctionFrameworkV1::doFullScreen()
{
    // Read once before the event is sent, so the event and the new visibility agree whatever a
    // handler does to the frame. A hidden frame gives FullScreenOnEvent and is shown; the next
    // call gives FullScreenOffEvent and hides it. isHidden() is used because isVisible() is also
    // false when just an ancestor is hidden.
    const bool hidden = m_regionFrame->isHidden();
    if (m_parent)
        ZyUI::sendCustomEvent(m_parent, hidden ? FullScreenOnEvent : FullScreenOffEvent);
    m_regionFrame->setVisible(hidden);
}

void QFunctionFrameworkV1::doWeb()
{
    // Only a configured web page (http or https with a host) reaches the browser.
    ZyUI::openMakerWebPage(QString());
}

void QFunctionFrameworkV1::doCloseCurrentSheet()
{
    emit signalCloseFuntionSheet();
}

void QFunctionFrameworkV1::doOpenHelp()
{
    emit openHelp();
}

void QFunctionFrameworkV1::enableStateButtons(bool enable)
{
    setAllEnabled(m_regions, enable);
}

void QFunctionFrameworkV1::toggleFunctionRegionVisible(bool visible)
{
    // Shows or hides the registered buttons, not their regions.
    setAllVisible(m_regions, visible);
}

void QFunctionFrameworkV1::toggleSheetVisible(QFunctionRegion *region, bool visible)
{
    setFirstVisibleFor(m_regions, region, visible);
}

void QFunctionFrameworkV1::setSheetVisible(bool visible)
{
    if (m_sheet)
        m_sheet->setVisible(visible);
}

// Sends no event, but changes the state doFullScreen() reads: after toggleRegionVisible(true), the
// next full-screen click sends FullScreenOffEvent and hides the frame.
void QFunctionFrameworkV1::toggleRegionVisible(bool visible)
{
    m_regionFrame->setVisible(visible);
}

void QFunctionFrameworkV1::updateStackRegion()
{
    if (m_propContainer)
        adjustContainer();
}

// Selects a property page without touching the checked button, the apply frame or the client page.
void QFunctionFrameworkV1::changeStackRegion(const int &index)
{
    if (!m_propContainer)
        return;
    m_propContainer->setCurrentIndex(index);
    adjustContainer();
}

// Any nonzero value shows the button; setActivedClient() passes a comparison that arrives as 0 or
// 1.
void QFunctionFrameworkV1::showCurrentCloseBt(int show)
{
    if (m_sheet && m_sheet->getCloseDesignButton())
        m_sheet->getCloseDesignButton()->setVisible(show != 0);
}

QToolButton *QFunctionFrameworkV1::getWebButton() const
{
    if (!m_sheet) {
        qWarning("QFunctionFrameworkV1::getWebButton: no function sheet is set");
        return nullptr;
    }
    // May still be null, without a warning, when the sheet has no web button set.
    return m_sheet->getWebButton();
}
