#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QObject>
#include <QString>
#include <QThread>
#include <map>
#include <memory>

namespace ZyCNC {

// One named segment of an NC program.
struct NcCycle
{
    QString name;
    int beginLine = 0;
    int endLine = 0;
    int repeatCount = 0;
};

using NcCycleMap = std::map<QString, NcCycle>;

// Reads one NC program: completeness, header against the machine, rotary range, segments.
class ZY_RIRARID_EXPORT ZyParseNcFileThread : public QThread
{
public:
    explicit ZyParseNcFileThread(QObject *parent);

    void setJob(int axisNum, QString path, QString jigShape, QString jigDirection);
    bool parseHeadLine(QString body, QString &message);
    void fieldValue(QString field, QString key, QString &value);
    void result(NcCycleMap &cycles, QString &file, bool &result, QString &headerInfo, QString &message);

protected:
    void run() override;

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// Runs the check on its worker thread and answers on the GUI thread.
class ZY_RIRARID_EXPORT ZyNCCycleParser : public QObject
{
    Q_OBJECT
public:
    ZyNCCycleParser();
    ~ZyNCCycleParser() override;

    void parse(const QString &path, int axisNum, const QString &jigShape, const QString &jigDirection);
    QString cycleName(int line) const;

signals:
    void parseResultSignal(QString file, bool result, QString headerInfo, QString message);

public slots:
    void finishSlot();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
