#pragma once
#include "jobpage/ZyWorkInfo.h"
#include <QWidget>
#include <memory>

namespace ZyCNC {

// A title above a value, in a group box.
class ZY_RIRARID_EXPORT ZyTwoLayLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ZyTwoLayLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyTwoLayLabel() override;
    void setTitle(const QString &title);
    void setValue(const QString &value);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// The NC file path, the current line and the NC header information.
class ZY_RIRARID_EXPORT ZyPathPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ZyPathPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyPathPanel() override;
    void setFilePath(const QString &path);
    QString filePath() const;
    void setStartLine(int line);
    void setHeadInfo(const QString &text);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// The five work positions, the tool number and the spindle speed.
class ZY_RIRARID_EXPORT ZyPositionPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ZyPositionPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyPositionPanel() override;
    void updatePosition(const ZyWorkInfo *info);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// Job or calibration progress with the remaining time.
class ZY_RIRARID_EXPORT ZyProgressPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ZyProgressPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyProgressPanel() override;
    void updateWorkInfo(const ZyWorkInfo &info);
    void updateProgress(const int &count, const int &pos);
    // Nothing of a job: no section, no percentage, no time left.
    void clear();

    // "%1 : %2 : %3" of hours, minutes and seconds, each at least two digits.
    static QString remainingText(qint64 seconds);
    // The job's remaining seconds for a percentage done (0 to 100) and an estimate in ms.
    static qint64 remainingSeconds(float percent, double estimatedMs);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// The current line alone; placed on no page.
class ZY_RIRARID_EXPORT ZyGCodePanel : public QWidget
{
public:
    explicit ZyGCodePanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyGCodePanel() override;
    void setLine(const QString &line);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// Where the running NC job stands: path, positions and progress. Job updates wait while a
// calibration reports its progress on the same bar.
class ZY_RIRARID_EXPORT ZyStatuPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ZyStatuPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZyStatuPanel() override;

    void setFilePath(const QString &path);
    QString filePath() const;
    void clearStarted();
    // The job's section, percentage and time left go with the job (a new file clears them too).
    void clearProgress();
    void setStartLine(int line);
    void setHeadInfo(const QString &text);

public slots:
    void updatePosition(ZyWorkInfo info);
    void updateProgress(const int &iCount, const int &iPos);

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
