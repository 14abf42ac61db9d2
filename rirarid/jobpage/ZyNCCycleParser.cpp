#include "jobpage/ZyNCCycleParser.h"

namespace ZyCNC {

class ZyParseNcFileThread::Imple {};
ZyParseNcFileThread::ZyParseNcFileThread(QObject *parent) : QThread(parent), d(std::make_shared<Imple>()) {}
void ZyParseNcFileThread::setJob(int, QString, QString, QString) {}
bool ZyParseNcFileThread::parseHeadLine(QString, QString &) { return false; }
void ZyParseNcFileThread::fieldValue(QString, QString, QString &value) { value.clear(); }
void ZyParseNcFileThread::result(NcCycleMap &, QString &, bool &result, QString &, QString &) { result = false; }
void ZyParseNcFileThread::run() {}

class ZyNCCycleParser::Imple {};
ZyNCCycleParser::ZyNCCycleParser() : d(std::make_shared<Imple>()) {}
ZyNCCycleParser::~ZyNCCycleParser() = default;
void ZyNCCycleParser::parse(const QString &, int, const QString &, const QString &) {}
QString ZyNCCycleParser::cycleName(int) const { return QString(); }
void ZyNCCycleParser::finishSlot() {}

} // namespace ZyCNC
