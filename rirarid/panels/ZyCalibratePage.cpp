/*
 * Walks the operator through a fixed sequence inside one dialog, where a step number decides which
 * message, animation and buttons are on show. slotNext advances the number and slotAutoClean sets
 * it to 1; both refresh the page through Imple::show. Requests to the machine leave as signals,
 * and nothing here waits for them to be carried out, so Next can be pressed at once. The dialog is
 * accepted with mode 1 or 2 from the fast buttons or mode 0 from Next at step 4, and Cancel
 * rejects it.
 */
#include "panels/ZyCalibratePage.h"
#include "appconfig/ProgramFolder.h"
#include "settings/ZySettingsText.h"
#include "settings/ZySkinButton.h"
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QVBoxLayout>

namespace ZyCNC {

using settings::lang;

class ZyCalibratePage::Imple
{
public:
    explicit Imple(ZyCalibratePage *owner) : q(owner) {}

    void show(const QString &message, const char *animation);
    void showGif(const QString &fileName);

    // The dialog itself, needed here as the parent of the movies that showGif creates.
    ZyCalibratePage *q;
    QLabel *animation = nullptr;
    QLabel *message = nullptr;
    QPushButton *clean = nullptr;
    QPushButton *cleanChief = nullptr;
    QPushButton *fastRing = nullptr;
    QPushButton *fastDisc = nullptr;
    // 0 is the opening page, 1 the page after the machine was asked to clean, 2 the chief axis, 3
    // the plate and 4 the tool.
    int step = 0;
    // Read when slotNext builds the text of step 4, so a later setAdjustToolId does not change a
    // text already shown.
    int adjustToolId = 4;
    int mode = 0;
};

// The order is the priority: showGif takes the first folder that holds the wanted file, so a file
// in the classic skin hides one of the same name in the two folders after it.
QStringList ZyCalibratePage::animationFolders()
{
    const QDir program(design::programFolder());
    const QString skins = design::resourceFolderName() + QStringLiteral("/skins/");
    return {program.filePath(skins + QStringLiteral("classic/progress")),
            program.filePath(skins + QStringLiteral("default/progress")),
            program.filePath(skins + QStringLiteral("progress"))};
}

void ZyCalibratePage::Imple::show(const QString &text, const char *animationFile)
{
    message->setText(text);
    showGif(QString::fromLatin1(animationFile));
}

// When none of the folders has the file, the label keeps what it showed before while the message
// has already changed.
void ZyCalibratePage::Imple::showGif(const QString &fileName)
{
    for (const QString &folder : animationFolders()) {
        const QString path = QDir::toNativeSeparators(QDir(folder).filePath(fileName));
        if (!QFileInfo(path).isFile())
            continue;
        // QLabel::setMovie takes no ownership, so the dialog is made the parent to keep the movie
        // alive after this call.
        auto movie = new QMovie(path, QByteArray(), q);
        // The speed is a percentage of the file's own: a frame meant for 100 ms stays for about
        // 278 ms.
        movie->setSpeed(36);
        animation->setMovie(movie);
        movie->start();
        return;
    }
}

ZyCalibratePage::ZyCalibratePage(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , d(std::make_shared<Imple>(this))
{
    setMinimumSize(640, 500);
    auto column = new QVBoxLayout(this);
    d->animation = new QLabel(this);
    d->animation->setAlignment(Qt::AlignCenter);
    d->message = new QLabel(this);
    d->message->setMaximumHeight(52);
    d->message->setWordWrap(true);
    column->addWidget(d->animation);
    column->addWidget(d->message);

    auto buttons = new QHBoxLayout;
    d->clean = settings::skinButton(this, "proClean", lang("cleanBt", "RIRArid"));
    d->cleanChief = settings::skinButton(this, "cleanChief", lang("cleanChiefAxis", "Common"));
    d->fastRing = settings::skinButton(this, "btnFastRing", lang("fastRing", "RIRArid"));
    d->fastDisc = settings::skinButton(this, "btnFastDisc", lang("fastDisc", "RIRArid"));
    auto cancel = settings::skinButton(this, "cancel", lang("ButtonCancel", "Common"));
    auto next = settings::skinButton(this, "next", lang("ButtonNext", "Common"));
    buttons->addWidget(d->clean);
    buttons->addWidget(d->cleanChief);
    buttons->addStretch();
    buttons->addWidget(d->fastRing);
    buttons->addWidget(d->fastDisc);
    buttons->addWidget(cancel);
    buttons->addWidget(next);
    column->addLayout(buttons);

    connect(d->clean, &QPushButton::clicked, this, &ZyCalibratePage::slotAutoClean);
    connect(d->cleanChief, &QPushButton::clicked, this, &ZyCalibratePage::slotCleanChief);
    connect(d->fastRing, &QPushButton::clicked, this, &ZyCalibratePage::slotBtnFastRingClicked);
    connect(d->fastDisc, &QPushButton::clicked, this, &ZyCalibratePage::slotBtnFastDiscClicked);
    connect(cancel, &QPushButton::clicked, this, &ZyCalibratePage::slotCanel);
    connect(next, &QPushButton::clicked, this, &ZyCalibratePage::slotNext);

    // These wait for their steps: slotNext shows cleanChief at step 2 and the two fast buttons at
    // step 4.
    d->cleanChief->hide();
    d->fastRing->hide();
    d->fastDisc->hide();
    d->show(lang("autoAlignMsg", "Msg"), "first.gif");
}

ZyCalibratePage::~ZyCalibratePage() = default;

void ZyCalibratePage::setAdjustToolId(const int &id)
{
    d->adjustToolId = id;
}

int ZyCalibratePage::selectedMode() const
{
    return d->mode;
}

int ZyCalibratePage::step() const
{
    return d->step;
}

void ZyCalibratePage::slotAutoClean()
{
    // Set, not incremented: pressing the button again stays on step 1 and asks for the cleaning
    // once more.
    d->step = 1;
    d->show(lang("autoCleanMsg", "Msg"), "second.gif");
    emit sinkClean();
}

void ZyCalibratePage::slotCleanChief()
{
    emit sinkCleanChiefAxis();
}

void ZyCalibratePage::slotCanel()
{
    reject();
}

void ZyCalibratePage::slotNext()
{
    switch (d->step) {
    case 0:
    // Cleaning by the machine is optional, so Next leads from 0 as well as from 1 straight to step
    // 2.
    case 1:
        d->step = 2;
        d->clean->hide();
        d->cleanChief->show();
        d->show(lang("manualCleanMsg", "Msg"), "cleanChief.gif");
        break;
    case 2:
        d->step = 3;
        d->cleanChief->hide();
        d->show(lang("addCalibrateMsg", "Msg"), "third.gif");
        // Emitted after the step and the page are updated, so a directly connected slot that asks
        // step() gets 3.
        emit sinkAddAdjustPlate();
        break;
    case 3:
        d->step = 4;
        d->fastRing->show();
        d->fastDisc->show();
        d->show(lang("addToolMsg", "Msg") + QString::number(d->adjustToolId), "four.gif");
        break;
    default:
        accept();
        break;
    }
}

void ZyCalibratePage::slotCleanFinished() {}

void ZyCalibratePage::slotBtnFastRingClicked()
{
    // Stored before accept(), because whoever reacts to the accepted dialog reads selectedMode().
    d->mode = 1;
    accept();
}

void ZyCalibratePage::slotBtnFastDiscClicked()
{
    d->mode = 2;
    accept();
}

} // namespace ZyCNC
