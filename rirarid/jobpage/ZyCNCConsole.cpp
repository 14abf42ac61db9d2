/*
 * Runs the main window: it finds connected controllers, gives each a number and a button, and
 * opens one page per machine on request. Hot-plug events arrive on the driver's thread, are queued
 * to the GUI thread, go to the open pages and then lead to a new enumeration when a controller has
 * arrived. Everything apart from the incoming callback works on the GUI thread, so the maps need
 * no lock. Closing is a sequence: ask, end the connections, set the closing flag, post an event,
 * and only then close the window.
 */
#include "jobpage/ZyCNCConsole.h"

#include "appconfig/AppConfigParser.h"
#include "appconfig/LanguageLoader.h"
#include "foundation/ProgramFolder.h"
#include "jobpage/ZyCncEvents.h"
#include "jobpage/ZyRIRArid.h"
#include "machinestore/ZyMachineId.h"
#include "machinestore/ZyMachines.h"
#include "panels/ZySerialPanel.h"
#include "panels/ZyTitleBar.h"
#include "panels/ZyWarningWidget.h"
#include "settings/ZyAccessCodes.h"
#include "settings/ZyNumKeyboard.h"
#include "InboxSettings.h"
#include "NCFileServer.h"
#include "fileServer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTextCodec>
#include <QVBoxLayout>

#include <Tarn/CTarn.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace ZyCNC {

namespace {
// Carried by the posted close event and compared in customEvent, so that other user events do not
// close the window.
constexpr int kCloseCode = 2001;
// Exclusive limit: indexes 0 to 19 are asked.
constexpr int kMaxDeviceIndex = 20;
// A shorter answer from the driver counts as no controller at that index.
constexpr int kMinIdentityLength = 16;
constexpr int kTitleBarHeight = 45;

QString lang(const char *id, const char *module)
{
    return LanguageLoader::instance()->lang(QString::fromLatin1(id), QString::fromLatin1(module), "NullValue");
}
} // namespace

// The hot-plug sink of the driver: its events come on the driver's thread and are handed to the
// GUI thread with their own copy of the header.
class ZyCNCConsole::Imple : public ZyCNCLib::PortEventSink
{
public:
    explicit Imple(ZyCNCConsole *owner) : console(owner) {}
    ~Imple() override
    {
        // Only a sink that was registered is withdrawn.
        if (listening)
            ZyCNCLib::ListenPortSet(nullptr);  // returns once no event is delivered any more
    }

    void buildUi();
    void loadStyleSheet();
    void startNcInbox();
    void listenPorts();
    void enumeratePorts();
    void openPage(int id);
    void closePage(int id);
    void exitAllConnections();
    void deviceChanged(unsigned long long event, const CNCDeviceBroadcast &header);

    void onDeviceChange(unsigned long long event, const CNCDeviceBroadcast *header) override
    {
        if (!header)
            return;
        // The queued call runs after this function has returned, so it must not depend on the
        // driver's pointer.
        const CNCDeviceBroadcast copy = *header;
        // Becomes null if the window is destroyed before the queued call runs.
        QPointer<ZyCNCConsole> target(console);
        QMetaObject::invokeMethod(
            console,
            [target, event, copy] {
                if (target)
                    target->d->deviceChanged(event, copy);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<ZyMachineData> foundRecord(int id) const
    {
        for (const auto &record : foundMachines)
            if (record->ID == id)
                return record;
        return nullptr;
    }

    // Open pages by machine number. closePage removes the entry before deleting the page, so a
    // pointer found here is still valid.
    std::map<int, ZyRIRArid *> pageMap;
    ZySerialPanel *serialPanel = nullptr;
    QStackedWidget *pageStack = nullptr;
    ZyTitleBar *titleBar = nullptr;
    QFrame *consoleFrame = nullptr;
    QLabel *inboxState = nullptr;
    // Machines found in this run. Unplugging does not remove a record, so a controller that
    // returns keeps its number and button; only exitAllConnections empties the list.
    std::vector<std::shared_ptr<ZyMachineData>> foundMachines;
    // Set once the connections are ended. From then on hot-plug events are dropped and closeEvent
    // lets the window go.
    bool closing = false;
    QString inboxFolder;
    std::shared_ptr<Zy3d::net::NCFileServer> inboxServer;
    ZyCNCConsole *console;
    bool listening = false;
};

ZyCNCConsole::ZyCNCConsole(QWidget *parent, Qt::WindowFlags flags)
    : MainWindow(parent, flags)
{
    registerCncEventTypes();
    // Assigned before buildUi runs, because the slots connected there all go through d.
    d = std::make_shared<Imple>(this);
    d->buildUi();
}

ZyCNCConsole::~ZyCNCConsole()
{
    // The sink goes first, so no hot-plug event reaches a half-destroyed window.
    d.reset();
    // The process-wide keypad is not the window's to delete.
    ZyNumKeyboard *keypad = ZyNumKeyboard::instance();
    // The keypad may meanwhile be attached to another window, in which case it is left alone.
    if (keypad->parentWidget() == this)
        keypad->detach();
}

void ZyCNCConsole::initData()
{
    // Listening starts before the first enumeration, so a controller plugged in between the two is
    // not missed: its event causes another enumeration, which skips the machines already found.
    d->listenPorts();
    d->enumeratePorts();
}

QString ZyCNCConsole::styleSheetPath(const QString &skinFile, const QSize &available)
{
    QString path = skinFile;
    // Either dimension is enough: 1366 x 768 gets the small sheet because of its height. A skin
    // path without "default.qss" in it is returned unchanged.
    if (available.width() < 1200 || available.height() < 900)
        path.replace(QStringLiteral("default.qss"), QStringLiteral("default_mini.qss"));
    return path;
}

std::vector<int> ZyCNCConsole::machineNumbers() const
{
    std::vector<int> ids;
    for (const auto &record : d->foundMachines)
        ids.push_back(record->ID);
    return ids;
}

ZyRIRArid *ZyCNCConsole::page(int id) const
{
    const auto it = d->pageMap.find(id);
    return it == d->pageMap.end() ? nullptr : it->second;
}

void ZyCNCConsole::Imple::buildUi()
{
    loadStyleSheet();
    // Never larger than the screen: a smaller one would cut the right and bottom off.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize minimum(1200, 900);
    // boundedTo takes the smaller value for width and height separately, so 1366 x 768 gives a
    // minimum of 1200 x 768.
    console->setMinimumSize(screen ? minimum.boundedTo(screen->availableGeometry().size()) : minimum);
    consoleFrame = new QFrame(console);
    consoleFrame->setObjectName(QStringLiteral("consoleFrame"));
    console->setCentralWidget(consoleFrame);
    console->centralWidget()->setMouseTracking(false);
    console->showFullScreen();

    auto layout = new QVBoxLayout(consoleFrame);
    titleBar = new ZyTitleBar;
    titleBar->setFixedHeight(kTitleBarHeight);
    serialPanel = new ZySerialPanel;
    serialPanel->setObjectName(QStringLiteral("SerialPanel"));
    serialPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    pageStack = new QStackedWidget;
    // The bars keep their own height; the page takes the rest.
    pageStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(titleBar, 0);
    layout->addWidget(serialPanel, 0);
    // Shown only while the NC inbox does not listen: the CAM station's files then go elsewhere.
    inboxState = new QLabel;
    inboxState->setObjectName(QStringLiteral("inboxState"));
    inboxState->setWordWrap(true);
    inboxState->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    inboxState->hide();
    layout->addWidget(inboxState, 0);
    layout->addWidget(pageStack, 0);

    ZyNumKeyboard::instance()->attach(console);
    // The installation's access-code defaults are for this user's eyes only.
    access::protectDefaults();
    // Has to follow the creation of inboxState, which shows the message when the inbox cannot
    // listen.
    startNcInbox();

    connect(titleBar, SIGNAL(sinkClosed()), console, SLOT(slotClose()));
    connect(titleBar, SIGNAL(sinkRestore()), console, SLOT(slotRestore()));
    // These connections are matched by text at run time. Qt normalises "const int &" to "int", so
    // the slots that take a reference are still found; a misspelt name would only give a warning.
    connect(serialPanel, SIGNAL(sinkOpenPort(int)), console, SLOT(slotOpenPort(int)));
    connect(serialPanel, SIGNAL(sinkClosePort(int)), console, SLOT(slotClosePort(int)));
    connect(serialPanel, SIGNAL(sinkRefreshPorts()), console, SLOT(slotRefreshPorts()));
}

void ZyCNCConsole::Imple::loadStyleSheet()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1200, 900);
    const QString path = styleSheetPath(design::AppConfigParser::getInstance()->getSkinFileName(), available);
    QFile file(path);
    // A missing or unreadable sheet is not an error: the application keeps the style it has.
    if (path.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    qDebug() << "load qss file: " + path;
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
}

void ZyCNCConsole::Imple::startNcInbox()
{
    inboxFolder = QDir::toNativeSeparators(QDir(core::programFolder()).filePath(QStringLiteral("ZyCamNC")));
    // The folder is created before the server that is given its path.
    if (!QFileInfo(inboxFolder).isDir())
        QDir().mkpath(inboxFolder);
    inboxServer = std::make_shared<Zy3d::net::NCFileServer>(inboxFolder);
    // Who may push jobs, and how much disk they may take, as the owner set it.
    inboxServer->applySettings(
        Zy3d::net::InboxSettings::read(QDir(core::programFolder()).filePath(QStringLiteral("config/inbox.ini"))));
    if (inboxServer->start())
        return;
    const Zy3d::net::fileServer *receiver = inboxServer->receiver();
    inboxState->setText(lang("InboxNotListening", "Msg")
                            .arg(receiver->wantedPort())
                            .arg(receiver->listenError()));
    inboxState->show();
}

void ZyCNCConsole::Imple::listenPorts()
{
    qDebug("ZyCNCConsole window id:[%i]", int(console->winId()));
    listening = ZyCNCLib::ListenPortSet(this);
    qDebug("init data finished");
}

// Can be called at any time: it only adds machines that foundMachines lacks. Identities with a
// stored record get their old number back, the others a new one.
void ZyCNCConsole::Imple::enumeratePorts()
{
    QStringList identities;
    // Every index is asked, so a gap between two controllers does not hide the later one.
    for (int index = 0; index < kMaxDeviceIndex; ++index) {
        char buffer[255];
        std::memset(buffer, 0, sizeof buffer);
        ZyCNCLib::EnumConnectedCNCIndex(index, buffer);
        qDebug("start enum prorts :[%i]", index);
        // The buffer starts zeroed and its last byte is left out of the count, so the text stays
        // inside it even if the driver fills it completely.
        const QString identity = QString::fromLatin1(buffer, int(strnlen(buffer, sizeof buffer - 1)));
        if (identity.size() >= kMinIdentityLength) {
            identities << identity;
            qDebug("current port id:[%s]", qPrintable(identity));
        }
    }

    std::vector<std::shared_ptr<ZyMachineData>> stored;
    ZyMachines().loadMachines(stored);
    int maxNumber = 0;
    // Held back until all identities are compared. An identity without a match runs through the
    // whole stored list, so maxNumber then holds the highest stored number.
    QStringList newIdentities;
    for (const QString &identity : identities) {
        bool known = false;
        // Compared without regard to case, as with the stored records below, so a change of case
        // does not make a second machine.
        for (const auto &record : foundMachines)
            known = known || record->MID.compare(identity, Qt::CaseInsensitive) == 0;
        if (known)
            continue;
        std::shared_ptr<ZyMachineData> match;
        for (const auto &record : stored) {
            maxNumber = std::max(maxNumber, record->ID);
            if (record->MID.compare(identity, Qt::CaseInsensitive) == 0) {
                match = record;
                break;
            }
        }
        if (match) {
            foundMachines.push_back(match);
            serialPanel->addPortButton(match->ID, QString());
        } else {
            newIdentities << identity;
        }
    }

    for (const QString &identity : newIdentities) {
        // The identity names the record's file: a controller with an unusable one gets none.
        if (!isValidMachineId(identity)) {
            qWarning("controller identity [%s] is not usable as a machine name: no record made",
                     qPrintable(loggableMachineId(identity)));
            continue;
        }
        auto record = std::make_shared<ZyMachineData>();
        record->MID = identity;
        // With stored numbers 1 and 4 the first new machine becomes 5 and the next 6. Gaps are not
        // filled.
        record->ID = ++maxNumber;
        foundMachines.push_back(record);
        serialPanel->addPortButton(record->ID, QString());
        qDebug("current is new");
        // The button is already there by now, so a failed save does not keep the machine from
        // being used.
        if (!ZyMachines().saveMachine(record))
            qWarning("the record of new machine %d [%s] could not be saved; it serves this run only",
                     record->ID, qPrintable(identity));
    }
}

void ZyCNCConsole::Imple::deviceChanged(unsigned long long event, const CNCDeviceBroadcast &header)
{
    if (closing)
        return;
    // Each page's own driver sees the change first, as its own window would.
    for (const auto &entry : pageMap)
        entry.second->onDeviceChange(event, header);
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    // The driver takes the header's address as an integer and writes the controller's identity
    // into buffer. The header need only live for this call.
    const int result = ZyCNCLib::ListenPortEvent(
        event, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&header)), buffer);
    const QString identity = QString::fromLatin1(buffer, int(strnlen(buffer, sizeof buffer - 1)));
    if (result == 1) {
        // Sent before the enumeration, so it reaches the pages and warnings that exist already,
        // not a machine found just now.
        emit console->sinkInputOut(true, identity);
        enumeratePorts();
    } else if (result == -1) {
        // The page, the button and the record all stay, ready for the controller's return.
        emit console->sinkInputOut(false, identity);
    }
}

// Shows the page of a machine, making it on first use. A second call for the same number only
// brings the existing page to the front, so a machine does not get two connections.
void ZyCNCConsole::Imple::openPage(int id)
{
    const auto it = pageMap.find(id);
    if (it != pageMap.end()) {
        titleBar->setTitle(it->second->getMachineName());
        pageStack->setCurrentWidget(it->second);
        return;
    }
    const auto record = foundRecord(id);
    if (!record)
        return;
    // Made without a parent; addWidget hands it to the stack.
    auto page = new ZyRIRArid(record, nullptr, Qt::WindowFlags());
    pageMap[id] = page;
    pageStack->addWidget(page);
    pageStack->setCurrentWidget(page);

    connect(console, SIGNAL(sinkInputOut(bool,QString)), page, SLOT(slotInputOut(bool,QString)));
    connect(page, SIGNAL(sinkRefreshMachineName(int)), console, SLOT(refreshMachineNameSlot(int)));
    // A machine without a status panel still gets a working page.
    if (ZyMachineStatusPanel *status = serialPanel->statusPanel(id)) {
        connect(page, SIGNAL(sinkToolChange(int)), status, SLOT(toolNumChangeSlot(int)));
        connect(page, SIGNAL(sinkLedStateChange(bool,int,int)), status, SLOT(machineStatusChangeSlot(bool,int,int)));
    }
    titleBar->setTitle(page->getMachineName());
    if (ZyWarningWidget *warning = serialPanel->warningWidget(id)) {
        connect(page, SIGNAL(sinkErrorMessage(int)), warning, SLOT(slotMessage(int)));
        // Both ends of this connection outlive the page. Without UniqueConnection, closing and
        // reopening the machine would make the warning react twice to one event; the connections
        // to the page itself end when it is deleted.
        connect(console, SIGNAL(sinkInputOut(bool,QString)), warning, SLOT(slotActive(bool,QString)),
                Qt::UniqueConnection);
    }
}

// Closing one machine's port ends that machine's connection and its page; the others stay, and
// opening the machine again makes one new page with one new connection.
void ZyCNCConsole::Imple::closePage(int id)
{
    const auto it = pageMap.find(id);
    if (it == pageMap.end())
        return;
    ZyRIRArid *page = it->second;
    // Taken out of the map first, so that nothing looking up this number during the shutdown below
    // gets the page.
    pageMap.erase(it);
    // The connection ends while the page is still whole and in the stack; deletion comes last.
    page->exitConnection();
    pageStack->removeWidget(page);
    delete page;
}

// Ends every connection but deletes no page: removeWidget leaves a page as a child of the stack,
// to be destroyed with it. The records go too, so no page can be opened afterwards.
void ZyCNCConsole::Imple::exitAllConnections()
{
    foundMachines.clear();
    for (const auto &entry : pageMap) {
        entry.second->exitConnection();
        pageStack->removeWidget(entry.second);
    }
    pageMap.clear();
}

void ZyCNCConsole::slotOpenPort(const int &id) { d->openPage(id); }

void ZyCNCConsole::slotClosePort(const int &id) { d->closePage(id); }

void ZyCNCConsole::slotRefreshPorts() { d->enumeratePorts(); }

// First half of the closing sequence; customEvent is the second. Answering anything but Yes leaves
// the window, pages and connections as they were, and without open pages no question is asked.
void ZyCNCConsole::slotClose()
{
    if (d->closing)
        return;
    if (!d->pageMap.empty()) {
        // A running job stops with the connections: the question says so.
        const bool working = std::any_of(d->pageMap.begin(), d->pageMap.end(),
                                         [](const auto &entry) { return entry.second->jobInProgress(); });
        const char *key = working ? "ExitJobRunning" : "ExitSoftware";
        const auto answer = QMessageBox::warning(this, lang("About.Company", "App"), lang(key, "Msg"),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return;
    }
    d->exitAllConnections();
    // Set before the event is posted. It makes a second request return at once and lets closeEvent
    // accept the final close.
    d->closing = true;
    auto event = new CloseEvent(kCloseCode);
    qDebug("post close event type:[%i] code:[%i]", int(event->type()), event->code());
    // Posted, not sent, so the signal or close event that led here is finished before the window
    // closes. The event queue owns the event from now on and deletes it.
    QCoreApplication::postEvent(this, event, Qt::NormalEventPriority);
}

void ZyCNCConsole::closeEvent(QCloseEvent *event)
{
    // Only the close the sequence itself makes goes through; any other runs the sequence first.
    if (d->closing) {
        event->accept();
        return;
    }
    // Refused for now: the sequence calls close again later, and that call takes the branch above.
    // If the user declines, the window simply stays.
    event->ignore();
    slotClose();
}

// Switches between full screen and minimised; a window in any other state also goes to full
// screen.
void ZyCNCConsole::slotRestore()
{
    if (isFullScreen())
        showMinimized();
    else
        showFullScreen();
}

void ZyCNCConsole::refreshMachineNameSlot(int id)
{
    // A page closed in the meantime leaves the title as it is.
    if (ZyRIRArid *p = page(id))
        d->titleBar->setTitle(p->getMachineName());
}

void ZyCNCConsole::customEvent(QEvent *event)
{
    if (event->type() != QEvent::User)
        return;
    // The type alone is not enough, since QEvent::User can be shared by other events. The cast
    // yields null for those.
    const auto close = dynamic_cast<CloseEvent *>(event);
    if (!close || close->code() != kCloseCode)
        return;
    qDebug("Do close event");
    // Released before the window closes, since the keypad belongs to the whole process.
    ZyNumKeyboard::instance()->detach();
    // Leads to closeEvent, which accepts because closing is already set.
    QWidget::close();
}

} // namespace ZyCNC
