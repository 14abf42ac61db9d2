#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QObject>
#include <QString>
#include <memory>

namespace ZyCNC {

// The resume point of one machine: config/machines/<MID>.bin, a ring of five 12-byte slots
// (sequence, line, valid; int32 little-endian). The newest valid slot holds the line to resume
// from. Every write replaces the whole 60-byte file at once.
class ZY_RIRARID_EXPORT ZySequelData : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSlotCount = 5;
    static constexpr int kSlotSize = 12;
    static constexpr int kFileSize = kSlotCount * kSlotSize;

    ZySequelData();
    ~ZySequelData() override;

    // Points at the machine's resume file and creates it when missing. A MID that is not a
    // plain name leaves the object without a file: every operation is then a no-op.
    void setMachine(const QString &mid);
    int currentLine();
    // false when the line could not be stored (the file keeps its former content).
    bool saveCurrentLine(int line);
    bool reset();
    QString parseLastLineFile();

    QString filePath() const;

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
