#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QWidget>
#include <memory>

// The busy overlay of a machine page: an animation with a line of text, laid over its host,
// which stays disabled until the overlay is stopped.
class ZY_RIRARID_EXPORT RunningGifCommon : public QWidget
{
    Q_OBJECT
public:
    explicit RunningGifCommon(QWidget *parent = nullptr);
    ~RunningGifCommon() override;

    void setText(const QString &text);
    void setGeometry(int width, int height, float x, float y);
    // A null host changes nothing.
    void setHost(QWidget *host);
    void start();
    void stop();
    // A Stop button on the overlay, for work under it that the operator may end; hidden at first.
    // While it is offered the host stays enabled under the overlay, which covers it.
    void setStopOffered(bool offered);
    bool stopOffered() const;

    // <program folder>/Resource/skins/classic/icon/running.gif
    static QString animationPath();

signals:
    void stopRequested();

public slots:
    void stopSlot();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void halt(const char *operation);

    class Imple;
    std::shared_ptr<Imple> d;
};
