#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QMetaType>
#include <QPushButton>
#include <memory>

namespace ZyCNC {

// The machine id that matches a port button or a warning indicator to its machine, carried as
// the dynamic property "portButtonData".
struct ZY_RIRARID_EXPORT PortButtonData
{
    int id = -1;

    static void attach(QObject *object, int id);
    // False when the object carries none.
    static bool find(const QObject *object, PortButtonData *data);
};

// Shows by its object name ("normal", "error", "warning") how the machine's last reported
// fault stands, and keeps the last ten fault texts as its tooltip.
class ZY_RIRARID_EXPORT ZyWarningWidget : public QPushButton
{
    Q_OBJECT
public:
    explicit ZyWarningWidget(QWidget *parent = nullptr);
    ~ZyWarningWidget() override;

    // The object name a code sets; empty when the code leaves it unchanged.
    static QString styleFor(int code);

public slots:
    void slotMessage(int msg);
    void slotActive(bool bActived, QString va);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC

Q_DECLARE_METATYPE(ZyCNC::PortButtonData)
