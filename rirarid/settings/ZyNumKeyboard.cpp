/*
 * A small on-screen keypad that types into the spin box holding the focus. While enabled, it
 * follows the application's focus changes: an editable spin box becomes the target and brings the
 * keypad up, and each key click is sent to that target as key events. The keypad and its buttons
 * refuse focus, so the spin box keeps it during typing. There is one instance, made on demand and
 * deleted at application exit or together with its parent widget. Showing, moving and hiding
 * depend on whether the current parent is still the attached host.
 */
#include "settings/ZyNumKeyboard.h"
#include "foundation/ProgramFolder.h"
#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QtDebug>

namespace ZyCNC {

namespace {
const QString kEnabledKey = QStringLiteral("isEnabled");

// Guards the two variables below. It is not recursive, which decides how destroyInstance has to
// work.
QBasicMutex instanceMutex;
ZyNumKeyboard *theKeyboard = nullptr;
bool postRoutineAdded = false;

// Other input widgets, line edits included, do not call up the keypad.
bool isEditableSpinBox(const QWidget *w)
{
    if (auto spin = qobject_cast<const QSpinBox *>(w))
        return !spin->isReadOnly();
    if (auto spin = qobject_cast<const QDoubleSpinBox *>(w))
        return !spin->isReadOnly();
    return false;
}
} // namespace

class ZyNumKeyboard::Imple
{
public:
    bool enabled = false;
    // Host and target belong to other code and may be deleted first; the QPointers then read null.
    QPointer<QWidget> host;
    QPointer<QWidget> target;
    QGridLayout *grid = nullptr;
    QButtonGroup *keys = nullptr;
    QPushButton *closeButton = nullptr;
};

ZyNumKeyboard *ZyNumKeyboard::instance()
{
    QMutexLocker lock(&instanceMutex);
    if (!theKeyboard) {
        theKeyboard = new ZyNumKeyboard;
        // Registered once only, even when a keypad deleted with its host is later replaced by a
        // new one.
        if (!postRoutineAdded) {
            qAddPostRoutine(&ZyNumKeyboard::destroyInstance);
            postRoutineAdded = true;
        }
    }
    return theKeyboard;
}

void ZyNumKeyboard::destroyInstance()
{
    ZyNumKeyboard *keyboard = nullptr;
    {
        // The lock covers just the read. The destructor takes the same mutex, so deleting inside
        // this block would deadlock.
        QMutexLocker lock(&instanceMutex);
        keyboard = theKeyboard;
    }
    delete keyboard;
}

QString ZyNumKeyboard::settingsPath()
{
    return QDir(core::programFolder()).filePath(QStringLiteral("config/keyboard.ini"));
}

ZyNumKeyboard::ZyNumKeyboard()
    : QFrame(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint)
    , d(std::make_shared<Imple>())
{
    setObjectName(QStringLiteral("virtualNumKeyboard"));
    setFixedSize(200, 200);
    setFocusPolicy(Qt::NoFocus);

    d->grid = new QGridLayout(this);
    d->keys = new QButtonGroup(this);
    auto addKey = [this](const KeyDef &def, const char *objectName) {
        auto button = new QPushButton(def.text, this);
        button->setObjectName(QString::fromLatin1(objectName));
        button->setFocusPolicy(Qt::NoFocus);
        d->grid->addWidget(button, def.row, def.column);
        // The Qt key code doubles as the button id, so idClicked hands slotBtnGroupClicked the
        // code to send.
        d->keys->addButton(button, def.key);
    };
    const KeyDef digits[] = {{Qt::Key_7, "7", 0, 0}, {Qt::Key_8, "8", 0, 1}, {Qt::Key_9, "9", 0, 2},
                             {Qt::Key_4, "4", 1, 0}, {Qt::Key_5, "5", 1, 1}, {Qt::Key_6, "6", 1, 2},
                             {Qt::Key_1, "1", 2, 0}, {Qt::Key_2, "2", 2, 1}, {Qt::Key_3, "3", 2, 2},
                             {Qt::Key_0, "0", 3, 0}};
    for (const KeyDef &def : digits)
        addKey(def, "btnNumKey");
    addKey({Qt::Key_Period, QStringLiteral("."), 3, 1}, "btnNumKey");
    addKey({Qt::Key_Backspace, QString(), 3, 2}, "btnBackspace");

    d->closeButton = new QPushButton(this);
    d->closeButton->setObjectName(QStringLiteral("btnCancel"));
    d->closeButton->setFocusPolicy(Qt::NoFocus);
    d->grid->addWidget(d->closeButton, 4, 1);

    // With no stored entry the keypad stays off, and that default is written so that the file has
    // an entry to edit.
    QSettings settings(settingsPath(), QSettings::IniFormat);
    if (settings.contains(kEnabledKey)) {
        d->enabled = settings.value(kEnabledKey).toBool();
    } else {
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        settings.setValue(kEnabledKey, d->enabled);
        settings.sync();
    }
    if (d->enabled)
        connect(qApp, &QApplication::focusChanged, this, &ZyNumKeyboard::slotFocusChanged);

    connect(d->keys, &QButtonGroup::idClicked, this, &ZyNumKeyboard::slotBtnGroupClicked);
    connect(d->closeButton, &QPushButton::clicked, this, &ZyNumKeyboard::slotBtnCloseClicked);
}

ZyNumKeyboard::~ZyNumKeyboard()
{
    // A host that is deleted with the keypad still inside takes the keypad along: the next
    // instance() call then makes a new one.
    QMutexLocker lock(&instanceMutex);
    if (theKeyboard == this)
        theKeyboard = nullptr;
}

void ZyNumKeyboard::attach(QWidget *host)
{
    // From here on the host is the parent and deletes the keypad with itself, unless detach comes
    // first.
    d->host = host;
    setParent(host);
    // Hidden on purpose, or showing the host would show the keypad with it.
    hide();
}

void ZyNumKeyboard::detach()
{
    d->host = nullptr;
    setParent(nullptr);
}

bool ZyNumKeyboard::isEnabled() const
{
    return d->enabled;
}

void ZyNumKeyboard::setEnabled(bool enabled)
{
    // An unchanged value neither rewrites the file nor touches the connection. If the write below
    // fails, the new state still applies to this run.
    if (enabled == d->enabled)
        return;
    d->enabled = enabled;
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.setValue(kEnabledKey, enabled);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning() << "ZyNumKeyboard: could not write" << settingsPath();
    if (enabled)
        connect(qApp, &QApplication::focusChanged, this, &ZyNumKeyboard::slotFocusChanged,
                Qt::UniqueConnection);
    else
        disconnect(qApp, &QApplication::focusChanged, this, &ZyNumKeyboard::slotFocusChanged);
}

void ZyNumKeyboard::setCloseButtonVisible(bool visible)
{
    d->closeButton->setVisible(visible);
}

// Brings the keypad back after another widget has borrowed it, hidden and with its close button
// available again. If the host is gone, it ends up without a parent.
void ZyNumKeyboard::restoreHost()
{
    setParent(d->host);
    hide();
    setCloseButtonVisible(true);
}

void ZyNumKeyboard::slotFocusChanged(QWidget *, QWidget *now)
{
    // A null widget means that the application lost the focus, and the keypad's own parts are no
    // new target; both leave things as they are.
    if (!now || now == this || isAncestorOf(now))
        return;
    if (isEditableSpinBox(now)) {
        d->target = now;
        showNearCursor();
    } else if (parentWidget() == d->host) {
        hide();
    }
}

void ZyNumKeyboard::showNearCursor()
{
    if (parentWidget() == d->host) {
        QPoint p = QCursor::pos();
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        // Keeps the keypad from running off the right or bottom edge. It is 200 wide, so on an
        // area 1920 wide a cursor at x = 1800 gives 2000, and x becomes 1720.
        if (p.x() + width() > area.width())
            p.setX(area.width() - width());
        if (p.y() + height() > area.height())
            p.setY(area.height() - height());
        move(p);
    }
    raise();
    show();
}

void ZyNumKeyboard::slotBtnGroupClicked(int key)
{
    if (!d->target)
        return;
    // For digits and the period the key code equals the character code: Key_7 is 0x37, the
    // character 7. Backspace, 0x01000003, is cut to 0x0003, which is no printable text, so there
    // the key code does the work.
    const QString text(QChar(static_cast<ushort>(key & 0xffff)));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, false, 1);
    QCoreApplication::sendEvent(d->target, &press);
    // Handling the press may have deleted the target, so it is tested again before the release.
    if (!d->target)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), false, 1);
    QCoreApplication::sendEvent(d->target, &release);
}

void ZyNumKeyboard::slotBtnCloseClicked()
{
    // Taking the focus off the spin box lets a later click on it raise focusChanged again and
    // bring the keypad back.
    if (d->host)
        d->host->setFocus();
    hide();
}

} // namespace ZyCNC
