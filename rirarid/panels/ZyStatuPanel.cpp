/*
 * Shows where a job stands: file path and line, positions and tool, and a progress bar with the
 * time left. ZyStatuPanel owns the three panels and passes each ZyWorkInfo on to them. Job and
 * calibration share one progress bar, and the calibrating flag decides which may write to it: it
 * is set while a calibration's count and position differ, and job progress is held back until
 * then. Path, line and positions follow the job all the while. The labels themselves hold the
 * shown state, with no copy kept beside them.
 */
#include "panels/ZyStatuPanel.h"
#include "appconfig/LangId.h"
#include "settings/ZySettingsText.h"
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ZyCNC {

using settings::lang;

namespace {
// A layout holding one group box, whose own layout is returned.
template <typename OuterLayout, typename InnerLayout>
InnerLayout *inGroupBox(QWidget *owner)
{
    // Constructing a layout with a widget installs it there, so the owner must not have a layout
    // yet. The caller gets the inner one and adds its content inside the box.
    auto outer = new OuterLayout(owner);
    auto box = new QGroupBox(owner);
    outer->addWidget(box);
    return new InnerLayout(box);
}
} // namespace

// ---- ZyTwoLayLabel

class ZyTwoLayLabel::Imple
{
public:
    QLabel *title = nullptr;
    QLabel *value = nullptr;
};

ZyTwoLayLabel::ZyTwoLayLabel(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    auto layout = inGroupBox<QVBoxLayout, QVBoxLayout>(this);
    d->title = new QLabel;
    d->value = new QLabel;
    d->title->setObjectName(QStringLiteral("titleLabel"));
    d->value->setObjectName(QStringLiteral("titleLabel"));
    layout->addWidget(d->title);
    layout->addWidget(d->value);
}

ZyTwoLayLabel::~ZyTwoLayLabel() = default;

void ZyTwoLayLabel::setTitle(const QString &title)
{
    d->title->setText(title);
}

void ZyTwoLayLabel::setValue(const QString &value)
{
    d->value->setText(value);
}

// ---- ZyPathPanel

class ZyPathPanel::Imple
{
public:
    QLabel *path = nullptr;
    QLabel *line = nullptr;
    QLabel *head = nullptr;
};

ZyPathPanel::ZyPathPanel(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    auto grid = inGroupBox<QHBoxLayout, QGridLayout>(this);
    const char *captions[] = {ZY_LANG_ID("currentPath", "RIRArid"), ZY_LANG_ID("currentLine", "RIRArid"),
                              ZY_LANG_ID("NCHeaderInfo", "RIRArid")};
    // Addresses of the members, so that the loop can create each label and store it in its field.
    // The order must match the captions, or values would appear beside the wrong text.
    QLabel **values[] = {&d->path, &d->line, &d->head};
    for (int row = 0; row < 3; ++row) {
        auto caption = new QLabel(lang(captions[row], "RIRArid"));
        caption->setMaximumWidth(150);
        grid->addWidget(caption, row, 0);
        *values[row] = new QLabel;
        grid->addWidget(*values[row], row, 1);
    }
}

ZyPathPanel::~ZyPathPanel() = default;

void ZyPathPanel::setFilePath(const QString &path)
{
    d->path->setText(path);
}

// The label is the sole store of the path, so this returns exactly what setFilePath last put
// there, or an empty text before that.
QString ZyPathPanel::filePath() const
{
    return d->path->text();
}

void ZyPathPanel::setStartLine(int line)
{
    d->line->setText(QString::number(line));
}

void ZyPathPanel::setHeadInfo(const QString &text)
{
    d->head->setText(text);
}

// ---- ZyPositionPanel

class ZyPositionPanel::Imple
{
public:
    // Indexes 0 to 4 are the axes X, Y, Z, A and B, 5 the tool number and 6 the spindle speed. The
    // titles and initial texts in the constructor and updatePosition rely on this order.
    ZyTwoLayLabel *labels[7] = {};
};

ZyPositionPanel::ZyPositionPanel(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    auto row = new QHBoxLayout(this);
    const QString titles[] = {"X", "Y", "Z", "A", "B", lang("ToolNumber", "RIRArid"), lang("SplineRadiu", "RIRArid")};
    const char *initial[] = {"0.000", "0.000", "0.000", "0.000", "0.000", "-", "0"};
    for (int i = 0; i < 7; ++i) {
        d->labels[i] = new ZyTwoLayLabel(this);
        d->labels[i]->setTitle(titles[i]);
        d->labels[i]->setValue(QString::fromLatin1(initial[i]));
        row->addWidget(d->labels[i]);
    }
}

ZyPositionPanel::~ZyPositionPanel() = default;

// A null info leaves the values shown before in place.
void ZyPositionPanel::updatePosition(const ZyWorkInfo *info)
{
    if (!info)
        return;
    // Format 'g' with 6 counts significant digits, not decimals: 123.45678 becomes 123.457, 12.5
    // stays 12.5, and a zero reads 0 instead of the initial 0.000.
    for (int axis = 0; axis < 5; ++axis)
        d->labels[axis]->setValue(QString::number(static_cast<double>(info->workPosition[axis]), 'g', 6));
    d->labels[5]->setValue(QString::number(info->toolNumber));
    d->labels[6]->setValue(QString::number(info->spindleSpeed));
}

// ---- ZyProgressPanel

class ZyProgressPanel::Imple
{
public:
    QProgressBar *bar = nullptr;
    QLabel *percent = nullptr;
    QLabel *remaining = nullptr;

    // Resets the number and the bar but leaves the bar's text and the remaining time, which
    // clear() removes as well.
    void showNothing()
    {
        bar->setValue(0);
        percent->setText(QStringLiteral("0%"));
    }
};

ZyProgressPanel::ZyProgressPanel(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    auto row = new QHBoxLayout(this);
    d->bar = new QProgressBar(this);
    d->bar->setObjectName(QStringLiteral("percentProgress"));
    d->bar->setRange(0, 100);
    d->percent = new QLabel(QStringLiteral("0.00%"), this);
    d->percent->setObjectName(QStringLiteral("percentLabel"));
    // A fixed width keeps the bar from changing size as the percentage gains or loses digits.
    d->percent->setFixedWidth(83);
    auto caption = new QLabel(lang("remainingTime", "RIRArid"), this);
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    d->remaining = new QLabel(this);
    d->remaining->setObjectName(QStringLiteral("remainingTimeLabel"));
    row->addWidget(d->bar);
    row->addWidget(d->percent);
    row->addWidget(caption);
    row->addWidget(d->remaining);
}

ZyProgressPanel::~ZyProgressPanel() = default;

// Hours are not wrapped at a day and may take more than two digits: 3725 gives 01 : 02 : 05 and
// 360000 gives 100 : 00 : 00. Seconds should not be negative, which remainingSeconds ensures.
QString ZyProgressPanel::remainingText(qint64 seconds)
{
    const QLatin1Char zero('0');
    return QStringLiteral("%1 : %2 : %3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg((seconds / 60) % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

// The undone share of the estimate is multiplied by 1.45, turned from ms into seconds and rounded
// to the nearest. At 25 percent of 60000 ms that is 0.75 * 60000 * 1.45 / 1000 = 65.25, so 65. A
// negative result becomes 0.
qint64 ZyProgressPanel::remainingSeconds(float percent, double estimatedMs)
{
    const float left = (100.0f - percent) / 100.0f;
    const double seconds = static_cast<double>(left) * estimatedMs * static_cast<double>(1.45f) / 1000.0;
    return std::max<qint64>(0, static_cast<qint64>(std::floor(seconds + 0.5)));
}

void ZyProgressPanel::updateWorkInfo(const ZyWorkInfo &info)
{
    // Without lines there is no share to compute, and the division below would be by zero.
    if (info.lineCount == 0)
        return d->showNothing();
    float percent = static_cast<float>(info.currentLine) * 100.0f / static_cast<float>(info.lineCount);
    // A line reported past the end (a resume, a renumbered program) stays at the end.
    percent = std::clamp(percent, 0.0f, 100.0f);
    d->bar->setValue(static_cast<int>(std::floor(percent + 0.5f)));
    // The cycle name replaces the bar's own percentage text. QProgressBar still expands %p, %v and
    // %m if the name contains them.
    d->bar->setFormat(info.cycleName);
    d->percent->setText(QString::number(static_cast<double>(percent), 'f', 3) + QLatin1Char('%'));
    d->remaining->setText(remainingText(remainingSeconds(percent, info.estimatedTime)));
}

void ZyProgressPanel::clear()
{
    d->showNothing();
    d->bar->setFormat(QString());
    d->remaining->clear();
}

// Unlike updateWorkInfo, this cuts the bar's value down to a whole number, so 2 of 3 gives 66, and
// does not clamp: pos is taken to lie between 0 and count. The bar's text and the remaining time
// stay as they were.
void ZyProgressPanel::updateProgress(const int &count, const int &pos)
{
    if (count == 0)
        return d->showNothing();
    const float percent = static_cast<float>(pos) * 1.0f / static_cast<float>(count) * 100.0f;
    d->bar->setValue(static_cast<int>(percent));
    d->percent->setText(QString::number(static_cast<double>(percent), 'f', 3) + QLatin1Char('%'));
}

// ---- ZyGCodePanel

class ZyGCodePanel::Imple
{
public:
    QLabel *line = nullptr;
};

ZyGCodePanel::ZyGCodePanel(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    auto row = inGroupBox<QHBoxLayout, QHBoxLayout>(this);
    row->addWidget(new QLabel(lang("currentLine", "RIRArid")));
    d->line = new QLabel;
    row->addWidget(d->line);
}

ZyGCodePanel::~ZyGCodePanel() = default;

void ZyGCodePanel::setLine(const QString &line)
{
    d->line->setText(line);
}

// ---- ZyStatuPanel

class ZyStatuPanel::Imple
{
public:
    ZyPathPanel *path = nullptr;
    ZyPositionPanel *position = nullptr;
    ZyProgressPanel *progress = nullptr;
    // True while a calibration has the progress bar; updatePosition then leaves the bar alone.
    bool calibrating = false;
};

ZyStatuPanel::ZyStatuPanel(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    d->path = new ZyPathPanel(this);
    d->position = new ZyPositionPanel(this);
    d->progress = new ZyProgressPanel(this);
    auto column = new QVBoxLayout(this);
    column->addWidget(d->path);
    column->addWidget(d->position);
    column->addWidget(d->progress);
}

ZyStatuPanel::~ZyStatuPanel() = default;

// The info is a copy of its own, so passing its address on is fine for the length of the call.
void ZyStatuPanel::updatePosition(ZyWorkInfo info)
{
    d->path->setStartLine(info.currentLine);
    d->position->updatePosition(&info);
    if (!d->calibrating)
        d->progress->updateWorkInfo(info);
}

// A calibration counts as running until its position reaches the count: 40 of 100 holds job
// updates back, 100 of 100 lets them through again. The final value stays visible until the next
// job update overwrites it.
void ZyStatuPanel::updateProgress(const int &iCount, const int &iPos)
{
    d->calibrating = iCount != iPos;
    d->progress->updateProgress(iCount, iPos);
}

// A new file also ends the hold of a calibration, so that the new job's updates reach the emptied
// bar.
void ZyStatuPanel::setFilePath(const QString &path)
{
    d->calibrating = false;
    d->path->setFilePath(path);
    d->progress->clear();
}

QString ZyStatuPanel::filePath() const
{
    return d->path->filePath();
}

// Gives the bar back to the job even if the calibration's position never reached its count. What
// the bar shows stays until the next update.
void ZyStatuPanel::clearStarted()
{
    d->calibrating = false;
}

// Leaves the calibrating flag as it is, so a calibration in progress keeps the bar and fills it
// again with its next report.
void ZyStatuPanel::clearProgress()
{
    d->progress->clear();
}

// Writes to the same label as updatePosition, so the next job update replaces this line number.
void ZyStatuPanel::setStartLine(int line)
{
    d->path->setStartLine(line);
}

void ZyStatuPanel::setHeadInfo(const QString &text)
{
    d->path->setHeadInfo(text);
}

} // namespace ZyCNC
