/*
 * Shows and hides one centred label inside a fixed-size frame, in one of three modes. The setters
 * change the label, the animations or the stored mode; showWidget and hideWidget then read that
 * mode and either toggle the frame or hand start and end values to run(). Sliding moves the label
 * through the frame, which clips it, while fading drives the opacity of the label's graphics
 * effect.
 */
#include "panels/CommonTips.h"
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>

class CommonTips::Imple
{
public:
    QLabel *label = nullptr;
    QPropertyAnimation *position = nullptr;
    QGraphicsOpacityEffect *effect = nullptr;
    QPropertyAnimation *opacity = nullptr;
    int mode = NoEffect;
    int width = 800;
    // Also the distance of a slide, so it has to stay equal to the frame's height.
    int height = 50;
    // Read by the slide and fade modes only: a hide without a show before it, or a second hide,
    // does nothing.
    bool shown = false;
};

CommonTips::CommonTips(QFrame *parent)
    : QFrame(parent)
    , d(std::make_shared<Imple>())
{
    d->label = new QLabel(this);
    d->label->setAlignment(Qt::AlignCenter);
    d->label->hide();
    setFontSize(32);
    auto grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(d->label, 0, 0);

    d->position = new QPropertyAnimation(d->label, "pos", this);
    d->position->setDuration(1000);
    d->effect = new QGraphicsOpacityEffect;
    d->effect->setOpacity(1.0);
    d->label->setGraphicsEffect(d->effect);
    d->opacity = new QPropertyAnimation(d->effect, "opacity", this);
    d->opacity->setDuration(1000);
    d->opacity->setEasingCurve(QEasingCurve::Linear);
    setFixedSize(d->width, d->height);
}

CommonTips::~CommonTips()
{
    // The animations and the effect go before the label that holds them.
    delete d->opacity;
    delete d->position;
    d->label->setGraphicsEffect(nullptr); // deletes the effect
}

void CommonTips::setText(const QString &text)
{
    d->label->setText(text);
}

void CommonTips::setEffectMode(EffectMode mode)
{
    d->mode = mode;
}

void CommonTips::setAnimateDuration(int milliseconds)
{
    d->position->setDuration(milliseconds);
    d->opacity->setDuration(milliseconds);
}

void CommonTips::setFontSize(int points)
{
    QFont font;
    font.setPointSize(points);
    d->label->setFont(font);
}

void CommonTips::setWidgetSize(int width, int height)
{
    d->width = width;
    d->height = height;
    setFixedSize(width, height);
}

namespace {
// The same animation object serves every show and hide.
void run(QPropertyAnimation *animation, const QVariant &from, const QVariant &to)
{
    // start() does nothing on a running animation, so without this a hide during a show would not
    // begin anew.
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}
} // namespace

void CommonTips::showWidget()
{
    switch (d->mode) {
    case NoEffect:
        d->label->show();
        show();
        break;
    case SlideEffect:
        d->shown = true;
        d->label->show();
        // With the default height of 50 the label enters from y = -50 and settles at 0; hiding
        // carries on from 0 to 50, out through the bottom.
        run(d->position, QPoint(0, -d->height), QPoint(0, 0));
        break;
    case FadeEffect:
        d->shown = true;
        d->label->show();
        run(d->opacity, 0.0, 1.0);
        break;
    default:
        break;
    }
}

void CommonTips::hideWidget()
{
    switch (d->mode) {
    case NoEffect:
        hide();
        break;
    case SlideEffect:
        if (!d->shown)
            break;
        d->shown = false;
        run(d->position, QPoint(0, 0), QPoint(0, d->height));
        break;
    case FadeEffect:
        if (!d->shown)
            break;
        d->shown = false;
        run(d->opacity, 1.0, 0.0);
        break;
    default:
        break;
    }
}
