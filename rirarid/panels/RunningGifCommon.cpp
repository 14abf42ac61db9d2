/*
 * Lays an opaque panel with an animated picture, a text and an optional Stop button over a host
 * widget and blocks the host meanwhile. setHost moves the panel into the host, start shows and
 * raises it and disables the host, and both stop methods end in halt, which undoes this. Since a
 * disabled host also disables the child widgets in it, setStopOffered enables the host again while
 * the button is offered. The button itself ends nothing: its click only emits stopRequested.
 */
#include "panels/RunningGifCommon.h"
#include "appconfig/ProgramFolder.h"
#include "appconfig/LanguageLoader.h"
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QtDebug>

class RunningGifCommon::Imple
{
public:
    QPointer<QWidget> host;
    QLabel *text = nullptr;
    QLabel *animationLabel = nullptr;
    QMovie *animation = nullptr;
    QPushButton *stop = nullptr;
};

QString RunningGifCommon::animationPath()
{
    return QDir::toNativeSeparators(QDir(design::programFolder())
                                        .filePath(design::resourceFolderName()
                                                  + QStringLiteral("/skins/classic/icon/running.gif")));
}

RunningGifCommon::RunningGifCommon(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , d(std::make_shared<Imple>())
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(640, 480);

    d->animationLabel = new QLabel(this);
    d->animationLabel->setFixedSize(66, 66);
    auto animationRow = new QHBoxLayout;
    animationRow->setSpacing(0);
    animationRow->setContentsMargins(0, 0, 0, 0);
    animationRow->addStretch();
    animationRow->addWidget(d->animationLabel);
    animationRow->addStretch();

    d->text = new QLabel(this);
    d->text->setFixedHeight(100);
    d->text->setStyleSheet(QStringLiteral("font:24pt;"));
    d->text->setAlignment(Qt::AlignCenter);

    // The process panel's Stop, for the work the overlay covers.
    const QString stopText =
        LanguageLoader::instance()->lang(QStringLiteral("stopBt"), QStringLiteral("RIRArid"), "NullValue");
    d->stop = new QPushButton(stopText, this);
    d->stop->setObjectName(QStringLiteral("overlayStopBt"));
    // Hidden explicitly, so showing the overlay later does not bring the button up with it.
    d->stop->hide();
    connect(d->stop, &QPushButton::clicked, this, &RunningGifCommon::stopRequested);
    auto stopRow = new QHBoxLayout;
    stopRow->addStretch();
    stopRow->addWidget(d->stop);
    stopRow->addStretch();

    auto box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->addLayout(animationRow, 1);
    box->addWidget(d->text, 1);
    box->addLayout(stopRow);
    auto grid = new QGridLayout(this);
    grid->addLayout(box, 0, 0);

    d->animation = new QMovie(animationPath(), QByteArray(), this);
    d->animationLabel->setMovie(d->animation);
    d->animation->start();
    hide();
}

RunningGifCommon::~RunningGifCommon() = default;

void RunningGifCommon::paintEvent(QPaintEvent *)
{
    // Laid over a page, it hides the page in the page's own colour, so nothing of the page shows
    // through or is cut by its text.
    QColor background = (d->host ? d->host.data() : this)->palette().color(QPalette::Window);
    background.setAlpha(255);
    QPainter(this).fillRect(rect(), background);
}

void RunningGifCommon::setText(const QString &text)
{
    d->text->setText(text);
}

// Call it after start(), which disables the host whatever was offered; while the overlay is hidden
// only the button changes.
void RunningGifCommon::setStopOffered(bool offered)
{
    d->stop->setVisible(offered);
    if (!d->host || isHidden())
        return;
    d->host->setEnabled(offered);
    if (offered)
        d->stop->setFocus();
}

bool RunningGifCommon::stopOffered() const
{
    // isHidden() tells whether the button itself was hidden; isVisible() would also be false
    // whenever the overlay around it is hidden.
    return !d->stop->isHidden();
}

// Fractions are cut off, so x = 10.9 lands at 10.
void RunningGifCommon::setGeometry(int width, int height, float x, float y)
{
    setFixedSize(width, height);
    move(static_cast<int>(x), static_cast<int>(y));
}

void RunningGifCommon::setHost(QWidget *host)
{
    if (!host)
        return;
    d->host = host;
    // Under a new parent the overlay stops being a window, is hidden and goes to (0, 0), so
    // setGeometry and start come after this.
    setParent(host);
}

void RunningGifCommon::start()
{
    show();
    raise();
    if (d->host)
        d->host->setEnabled(false);
    // Does nothing while the movie the constructor started is still running; after halt it sets
    // the movie going again.
    d->animation->start();
}

void RunningGifCommon::stop()
{
    halt(Q_FUNC_INFO);
}

void RunningGifCommon::stopSlot()
{
    halt(Q_FUNC_INFO);
}

void RunningGifCommon::halt(const char *operation)
{
    qDebug("%s:%d", operation, static_cast<int>(reinterpret_cast<quintptr>(QThread::currentThreadId())));
    hide();
    // The offer ends with the run: the next start() shows no Stop until it is offered again.
    d->stop->hide();
    if (d->host)
        d->host->setEnabled(true);
    d->animation->stop();
}
