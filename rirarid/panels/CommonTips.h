#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QFrame>
#include <memory>

// A frame showing one line of large text as a short tip, plainly, sliding or fading.
class ZY_RIRARID_EXPORT CommonTips : public QFrame
{
    Q_OBJECT
public:
    enum EffectMode { NoEffect = 0, SlideEffect = 1, FadeEffect = 2 };

    explicit CommonTips(QFrame *parent = nullptr);
    ~CommonTips() override;

    void setText(const QString &text);
    void setEffectMode(EffectMode mode);
    void setAnimateDuration(int milliseconds);
    void setFontSize(int points);
    void setWidgetSize(int width, int height);
    void showWidget();
    void hideWidget();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};
