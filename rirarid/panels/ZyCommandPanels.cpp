/*
 * Turns button clicks and slider moves into signals for the machine's owner, and lets the driver's
 * working state decide which buttons can be pressed. ProcessPanel does more than forward: it takes
 * the start folder from its page, runs the file dialog, stores the new folder on the page and then
 * emits the chosen file. The control panel relays its clicks unchanged. ModifyFeedPanel converts
 * between the slider's whole tenths and a rate given as a fraction, and a rate set from outside is
 * not emitted again.
 */
#include "panels/ZyCommandPanels.h"
#include "panels/Zy3DFileDialog.h"
#include "settings/ZySettingsText.h"
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

using ZyCNC::settings::lang;

namespace ZyCNC {

namespace {
// The same id serves as text and tool tip. Buttons line up in the order of the calls, and the
// parent owns them, so the pointers kept by a panel last as long as the panel.
QPushButton *panelButton(QWidget *parent, QHBoxLayout *row, const char *objectName, const char *id)
{
    auto button = new QPushButton(lang(id, "RIRArid"), parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setToolTip(lang(id, "RIRArid"));
    row->addWidget(button);
    return button;
}

// Working states of the driver that the panels follow.
enum { FreeRun = 0, AutoCalibration = 1, Working = 2, Emergency = 4 };
} // namespace

// This is the interface's one virtual that is not pure. With GCC and Clang its definition here
// also places the vtable and the type information that the dynamic_cast in ProcessPanel relies on.
ZyImportPage::~ZyImportPage() = default;

// ---------------------------------------------------------------------------------------------

class ProcessPanel::Imple
{
public:
    // May be null; chooseFile then returns an empty path, which keeps slotInput from touching the
    // page.
    ZyImportPage *page = nullptr;
    Zy3DFileDialog *dialog = nullptr;
    QPushButton *input = nullptr;
    QPushButton *start = nullptr;
    QPushButton *stop = nullptr;

    // Runs the dialog modally and returns the file's path, or an empty string when there is no
    // page, the dialog was cancelled or the choice is not an existing file.
    QString chooseFile()
    {
        if (!page)
            return QString();
        dialog->setNameFilters(QStringList{QStringLiteral("*.NC")});
        dialog->setDirectory(page->getLastPath());
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QSize desktop = screen->virtualSize();
            // Centres the dialog: on a single screen of 1920 x 1080 a dialog of 800 x 600 goes to
            // 560, 240.
            dialog->move((desktop.width() - dialog->width()) / 2, (desktop.height() - dialog->height()) / 2);
        }
        if (dialog->exec() != QDialog::Accepted)
            return QString();
        QString file;
        dialog->selectedFile(file);
        // The dialog hands over plain text, so it is checked here against the disk; a folder or a
        // file that has vanished counts as no choice.
        const QFileInfo info(file);
        if (file.isEmpty() || !info.isFile())
            return QString();
        // Reached with a valid file only, so a cancelled dialog leaves the remembered folder as it
        // was.
        page->setLastPath(info.absolutePath());
        return info.filePath();
    }
};

ProcessPanel::ProcessPanel(QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
    , d(std::make_shared<Imple>())
{
    // A cross cast: ZyImportPage is no base of QWidget, so this needs a parent object that derives
    // from both, and it gives null for others.
    d->page = dynamic_cast<ZyImportPage *>(parent);
    // One dialog serves every import, which is why chooseFile sets filter, folder and position
    // again each time.
    d->dialog = new Zy3DFileDialog(this);
    d->dialog->setObjectName(QStringLiteral("FileDialog"));
    auto row = new QHBoxLayout(this);
    d->input = panelButton(this, row, "proInput", "inputBt");
    d->start = panelButton(this, row, "proStart", "startBt");
    d->stop = panelButton(this, row, "proStop", "stopBt");
    connect(d->input, &QPushButton::clicked, this, &ProcessPanel::slotInput);
    connect(d->start, &QPushButton::clicked, this, &ProcessPanel::sinkStart);
    connect(d->stop, &QPushButton::clicked, this, &ProcessPanel::sinkStop);
}

ProcessPanel::~ProcessPanel() = default;

void ProcessPanel::slotInput()
{
    // exec() runs its own event loop, so the button is locked to keep a second click from opening
    // the dialog again.
    d->input->setEnabled(false);
    const QString path = d->chooseFile();
    if (!path.isEmpty()) {
        // A path that is not empty implies a page. The overlay goes up first, so a directly
        // connected import already runs beneath it.
        d->page->startRunningGif(lang("ImportNCFile", "Msg"));
        emit sinkInput(path);
    }
    d->input->setEnabled(true);
}

void ProcessPanel::updateStatu(ZyWorkInfo cur_statu)
{
    const bool busy = cur_statu.workingState == AutoCalibration || cur_statu.workingState == Working;
    d->input->setEnabled(!busy);
    d->start->setEnabled(!busy);
    d->stop->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------

class ZyControlPanel::Imple
{
public:
    // Kept apart from the others because it stays enabled while the machine calibrates or works.
    QPushButton *reset = nullptr;
    QList<QPushButton *> others; // every button but reset
};

ZyControlPanel::ZyControlPanel(QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
    , d(std::make_shared<Imple>())
{
    auto row = new QHBoxLayout(this);
    auto autoAlign = panelButton(this, row, "autoBt", "autoAlign");
    d->reset = panelButton(this, row, "resetBt", "resetCnt");
    auto material = panelButton(this, row, "materialBt", "materialRt");
    auto home = panelButton(this, row, "homeBt", "home");
    auto openClip = panelButton(this, row, "openClipBt", "OpenClip");
    auto setting = panelButton(this, row, "Setting", "Setting");
    // A button missing from this list would stay enabled while the machine calibrates or works.
    d->others = {autoAlign, material, home, openClip, setting};
    connect(autoAlign, &QPushButton::clicked, this, &ZyControlPanel::sinkAutoAlign);
    connect(d->reset, &QPushButton::clicked, this, &ZyControlPanel::sinkReset);
    connect(material, &QPushButton::clicked, this, &ZyControlPanel::sinkMaterial);
    connect(home, &QPushButton::clicked, this, &ZyControlPanel::sinkHome);
    connect(openClip, &QPushButton::clicked, this, &ZyControlPanel::sinkOpenClip);
    connect(setting, &QPushButton::clicked, this, &ZyControlPanel::sinkSetting);
}

ZyControlPanel::~ZyControlPanel() = default;

void ZyControlPanel::updateStatu(ZyWorkInfo info)
{
    switch (info.workingState) {
    case FreeRun:
    case Emergency:
        d->reset->setEnabled(true);
        for (QPushButton *button : d->others)
            button->setEnabled(true);
        break;
    case AutoCalibration:
    case Working:
        d->reset->setEnabled(true);
        for (QPushButton *button : d->others)
            button->setEnabled(false);
        break;
    default:
        break; // other states leave the panel as it was
    }
}

// ---------------------------------------------------------------------------------------------

class ModifyFeedPanel::Imple
{
public:
    QSlider *slider = nullptr;
};

ModifyFeedPanel::ModifyFeedPanel(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    d->slider = new QSlider(this);
    d->slider->setObjectName(QStringLiteral("sliderFeed"));
    d->slider->setToolTip(lang("feedRate", "RIRArid"));
    // The slider counts tenths of the full rate, so 5 stands for 50 % and 10 for 100 %.
    d->slider->setRange(5, 10);
    d->slider->setValue(10);

    auto sliderColumn = new QVBoxLayout;
    sliderColumn->addSpacing(10);
    sliderColumn->addWidget(d->slider);
    sliderColumn->addSpacing(10);
    auto scaleColumn = new QVBoxLayout;
    // Appends "0%" to each number, giving "100%" down to "50%" from top to bottom, the way a
    // vertical slider runs with its maximum on top.
    for (int tens = 10; tens >= 5; --tens)
        scaleColumn->addWidget(new QLabel(QStringLiteral("%1%2").arg(tens).arg(QStringLiteral("0%")), this));

    auto columns = new QHBoxLayout;
    columns->setSpacing(0);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addLayout(sliderColumn);
    columns->addLayout(scaleColumn);
    auto outer = new QHBoxLayout;
    outer->addLayout(columns);
    auto panel = new QVBoxLayout(this);
    panel->addLayout(outer);

    connect(d->slider, &QSlider::valueChanged, this, &ModifyFeedPanel::slotSliderValueChanged);
}

ModifyFeedPanel::~ModifyFeedPanel() = default;

void ModifyFeedPanel::setFeedRate(float rate)
{
    // Without the blocker, a rate set from outside would come back as a signalSetFeedRate command.
    const QSignalBlocker block(d->slider);
    // The cast cuts off the fraction: 0.75 becomes 7.5 and then 7, which the scale shows as 70%.
    d->slider->setValue(static_cast<int>(rate * 10.0f));
}

void ModifyFeedPanel::slotSliderValueChanged(int value)
{
    // The inverse of setFeedRate: 7 is emitted as 0.7. It also runs during a drag, since a QSlider
    // tracks by default.
    emit signalSetFeedRate(static_cast<float>(value) / 10.0f);
}

} // namespace ZyCNC
