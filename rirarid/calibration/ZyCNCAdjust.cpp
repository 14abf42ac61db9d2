/*
 * Runs a calibration as a chain of steps driven by probe results. startAdjust picks the sequence
 * and templates, prepareStep fills the current template, and the text goes out in pieces that each
 * end at a probe move. A result entering through slotProbeEvent is sorted into lists and triggers
 * the next piece; after the last one compute writes new values to the shared record and the next
 * step is prepared from them. After certain steps the run pauses for a save until nextAdjustStep
 * is called. Blocking driver calls go to a worker thread, and the run number discards
 * continuations of older runs.
 */
#include "calibration/ZyCNCAdjust.h"
#include "foundation/ThreadSignalStack.h"

#include "appconfig/LanguageLoader.h"
#include "calibration/SaveEvent.h"
#include "calibration/ZyAdjustSequence.h"
#include "calibration/ZyAutoAlignParser.h"
#include "machinestore/ZyCNCParser.h"

#include <Tarn/CTarn.h>
#include <Tarn/DriverEnvironment.h>

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ZyCNC {

namespace {

using namespace AdjustKind;

// An empty list gives 0 instead of a division by zero, so a caller that must tell "no probes" from
// a mean of 0 has to test the list itself.
float meanOf(const std::vector<float> &v)
{
    if (v.empty())
        return 0.0f;
    float sum = 0.0f;
    for (float x : v)
        sum += x;
    return sum / float(v.size());
}

float sumOf(const std::vector<float> &v)
{
    float sum = 0.0f;
    for (float x : v)
        sum += x;
    return sum;
}

// (sum of both) / (count of both); only called when one of them has values.
float averageOfBoth(const std::vector<float> &a, const std::vector<float> &b)
{
    // Every value weighs the same, whichever list it is in: {1, 2, 3} and {6} give 12 / 4 = 3,
    // while the mean of the two means would be 4.
    return (sumOf(a) + sumOf(b)) / float(a.size() + b.size());
}

// Degrees of the arc tangent of a single-precision quotient.
float angleOf(float quotient) { return float(std::atan(double(quotient)) * 180.0 / M_PI); }

// Six significant digits, not six decimals: 1234.5678 is reported as 1234.57.
QString num(double v) { return QString::number(v, 'g', 6); }

// Formats one report line, such as "PlusX: (1.5, 2)"; an empty list becomes "PlusX: ( )", so the
// report still shows that nothing was measured.
QString series(const char *name, const std::vector<float> &values)
{
    QString s = QLatin1String(name) + QStringLiteral(": (");
    if (values.empty())
        return s + QStringLiteral(" )\n");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            s += QStringLiteral(", ");
        s += num(values[i]);
    }
    return s + QStringLiteral(")\n");
}

// The driver calls that wait (homing waits a second in the caller's thread, a stop 100 ms) run
// here, in order, so the GUI thread never blocks on them.
class DriverWorker
{
public:
    // The flag is set under the lock so that the waiting thread cannot miss it. The join then
    // waits for the job that is running, while queued jobs are dropped by loop.
    ~DriverWorker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void post(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        // The thread starts with the first job and stays joinable until the destructor, so there
        // is never a second one and jobs keep their order. The new thread blocks on the mutex
        // until this method returns.
        if (!thread_.joinable())
            thread_ = std::thread([this] { core::useOwnSignalStack(); loop(); });
        changed_.notify_all();
    }

    // Lets a long job notice the shutdown and finish early, which shortens the join in the
    // destructor.
    bool stopping() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The predicate covers spurious wake-ups and a notification sent before this
                // thread began to wait.
                changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_)
                    return; // the engine goes away: what is left is not started
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs after the lock is released: the job of stopAndHome calls stopping(), which
            // would deadlock on a mutex still held here, and post() would block its caller for the
            // length of the job.
            job();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

class ZyCNCAdjust::Imple
{
public:
    // Tells doProbeEvent what is left to do after a step: send or hold the next commands, wind up
    // the run, or do nothing because abandonRun has already reset everything.
    enum class Finish { Continues, Ended, Abandoned };

    explicit Imple(ZyCNCAdjust *o, QObject *receiver) : owner(o), receiver_(receiver) {}

    // --- collections --------------------------------------------------------------------------
    void clearCollections()
    {
        // These lists are shared by the steps, so they are emptied before each one. A list added
        // to the class must be added here too, or values of one step would enter the averages of
        // the next.
        for (std::vector<float> *v :
             {&PlusX, &MinusX, &PlusY, &MinusY, &MinusXZ, &PlusXZ, &MinusYZ, &PlusYZ, &ProbPlusZ,
              &ProbMinusZ, &prob_plus_X_vec_, &prob_minus_X_vec_, &ProbPlusY, &ProbMinusY, &ZeroY,
              &adjust_invert_y_})
            v->clear();
    }

    // Results received, results expected and the next template line to send belong together: they
    // describe progress within one filled template.
    void zeroCounters() { prb_times_ = prb_counts_ = line_index_ = 0; }

    void resetRun()
    {
        // Leaves the report, the failure flag, the record and the pending command alone, so these
        // can still be read or sent after the run is over.
        clearCollections();
        zeroCounters();
        cmd_lines_.clear();
        // With no current step, doProbeEvent ignores results that still arrive from the machine.
        step_kind_ = None;
        step_index_ = 0;
        ++run_;
    }

    // --- steps ---------------------------------------------------------------------------------
    const ZyGCodeMacro *templateOf(int kind) const
    {
        // The first template with the code wins. The pointer leads into templates_ and is valid
        // only until that list is replaced.
        for (const ZyGCodeMacro &m : templates_)
            if (m.code == kind)
                return &m;
        return nullptr;
    }

    // Fills the current step's template. False when a step has no usable G-code: no template, a
    // template that fills to nothing or holds no probe move, or only empty templates up to the end
    // of the sequence. unusable_ then names the step.
    bool prepareStep()
    {
        clearCollections();
        zeroCounters();
        cmd_lines_.clear();
        for (;;) {
            // Recorded before the checks, so whichever of them fails, abandonRun can name the step
            // it failed on.
            unusable_ = step_kind_;
            const ZyGCodeMacro *entry = templateOf(step_kind_);
            if (!entry || !record)
                return false;
            if (!filler)
                filler = std::make_shared<ZyAutoAlignParser>();
            // A step with an empty template is passed over without computing anything. For the
            // sequence 1, 5, 3 with an empty template for 5, step 3 follows step 1 directly.
            if (entry->content.isEmpty()) {
                ++step_index_;
                if (step_index_ >= int(sequence_.size()))
                    return false;
                step_kind_ = sequence_[std::size_t(step_index_)];
                continue;
            }
            const QString filled = filler->fillTemplate(entry->content, record);
            if (filled.isEmpty())
                return false;
            static const QRegularExpression probeMove(QStringLiteral("G38."));
            // This is the number of results the step waits for. With none, no result would come to
            // drive the run onwards, so such a template counts as unusable.
            prb_counts_ = filled.count(probeMove);
            if (prb_counts_ == 0)
                return false;
            // A trailing newline in the template leaves an empty last line, which later belongs to
            // the tail of the step.
            cmd_lines_ = filled.split(QLatin1Char('\n'));
            qDebug("current prob counts:[%i]", prb_counts_);
            qDebug("current prob command line count:[%i]", int(cmd_lines_.size()));
            return true;
        }
    }

    // The lines up to and including the next probe move, or the tail after the last one.
    QString nextCommand()
    {
        // Once the lines are used up the result is empty, and emitCommand then sends nothing.
        if (cmd_lines_.isEmpty() || line_index_ >= cmd_lines_.size())
            return QString();
        qDebug("current line count:[%i]", int(cmd_lines_.size()));
        // For the lines "G1 X5", "G38.2 Z-9" and "G1 Z0" the first call returns the first two and
        // the second call returns "G1 Z0". Stopping at the probe move makes the machine wait there
        // until its result has been handled.
        QString text;
        int i = line_index_;
        while (i < cmd_lines_.size()) {
            const QString &line = cmd_lines_.at(i++);
            qDebug("current line:[%s]", qPrintable(line));
            text += line + QLatin1Char('\n');
            if (line.contains(QLatin1String("G38.2")) || line.contains(QLatin1String("G38.1")))
                break;
        }
        // Points behind the line that was just taken, so the next call continues after the probe
        // move.
        line_index_ = i;
        if (line_index_ >= cmd_lines_.size())
            qDebug("finished one adjust:[%i]", step_kind_);
        qDebug("current command:[%s]", qPrintable(text));
        return text;
    }

    void emitCommand(const QString &cmd)
    {
        if (!cmd.isEmpty())
            emit owner->sinkAlignCmd(cmd);
    }

    // --- driver calls off the GUI thread -------------------------------------------------------
    // Homes, then (on the GUI thread, if the run is still the same) continues.
    void homeThen(std::function<void()> then)
    {
        // The driver and the run number are copied here, on the calling thread, so that the job
        // does not read members that may change while it waits in the queue.
        ZyCNCLib::CTarn *drv = driver;
        const quint64 run = run_;
        QObject *context = owner;
        worker.post([drv, run, context, this, then] {
            drv->homeAll();
            // The continuation is queued to the owner's thread rather than called here, because it
            // touches run state that the worker must not share. If the owner is destroyed first,
            // Qt discards the queued call.
            if (then)
                QMetaObject::invokeMethod(context, [this, run, then] {
                    // If the run was stopped or restarted during homing, run_ has moved on, say
                    // from 5 to 6, and the first command of run 5 is not sent.
                    if (run == run_)
                        then();
                }, Qt::QueuedConnection);
        });
    }

    // Stops, waits until the stop has wound up (homing is refused while it lasts), homes.
    void stopAndHome()
    {
        // Takes copies instead of this, since the caller goes on to reset the run while the job is
        // still queued or running.
        ZyCNCLib::CTarn *drv = driver;
        DriverWorker *w = &worker;
        worker.post([drv, w] {
            drv->stopNc();
            // Declared outside the loop because the status structure only points to this buffer,
            // which must exist during each call.
            char message[CNC_RUNTIME_MSG_SIZE] = {};
            // At most 3000 rounds of 10 ms, about 30 seconds. Homing is requested afterwards even
            // if the free state was not seen in that time or the worker is shutting down.
            for (int round = 0; round < 3000 && !w->stopping(); ++round) {
                _CNCRuntimeCoefs r;
                r.erMsg = message;
                drv->getRuntimeCoefs(&r);
                if (r.workingStatus == CNC_FREE_RUN)
                    break;
                ZyCNCLib::driverSleep(std::chrono::milliseconds(10));
            }
            drv->homeAll();
        });
    }

    // A step without G-code to run would stall the run: it is abandoned like a machine error.
    void abandonRun()
    {
        const int kind = unusable_;
        // The key is null for a kind outside 1 to 11, hence the fallback text "none" in both
        // messages.
        const char *key = adjustKindKey(kind);
        const QString message =
            LanguageLoader::instance()
                ->lang(QStringLiteral("AdjustStepUnusable"), QStringLiteral("Msg"),
                       QStringLiteral("Calibration stopped: step %1 (%2) has no G-code to run"))
                .arg(kind)
                .arg(QLatin1String(key ? key : "none"));
        qWarning("calibration abandoned: step %i (%s) has no usable G-code template", kind,
                 key ? key : "none");
        if (driver)
            stopAndHome();
        // Reset before the signal below, so a listener that asks isAdjustIdle already gets true.
        // The report survives the reset, and the reason is appended to it.
        resetRun();
        wait_save_ = false;
        pending_cmd_.clear();
        report_ << message + QLatin1Char('\n');
        emit owner->sinkAdjustAbandoned(message);
    }

    // --- probe results -------------------------------------------------------------------------
    bool storeProbeResult(const CNCPrbResult *r)
    {
        // Counted before anything is filtered out: prb_counts_ includes each probe move of the
        // template, so approach moves and ignored results must count too, or the step would never
        // complete.
        ++prb_times_;
        if (!driver || !record || !r)
            return true;
        qDebug("current feed:[%f]", r->feed);
        // A result at feed 100 only advances the count, while one at feed 50 is measured.
        if (r->feed > 95.0)
            return true; // an approach move
        if (step_kind_ == AdjustABZ) {
            storeTiltProbe(*r);
            return true;
        }
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        const char axis = char(std::tolower(static_cast<unsigned char>(r->axis)));
        // In the ring steps a Z probe is a check, not a measurement. Flag 1 stops the run; any
        // other flag is just counted.
        if ((step_kind_ == RingNoTool || step_kind_ == AdjustRing) && axis == 'z') {
            if (r->flag == 1) {
                qDebug("current has cap in the calibrate ring");
                // Called before the signal, so listeners find the run already reset. The false
                // result then keeps doProbeEvent from sending another command.
                owner->slotError(20001);
                emit owner->sinkErrorMessage(20001);
                return false;
            }
            return true;
        }
        const ZyMachineData &m = *record;
        // The expected centre, taken from the record as it stands now, decides which side a touch
        // belongs to. With RingX 100 and JigX 50, a touch at X 170 gives dx = 20 and counts as
        // plus; exactly 150 gives 0 and counts as minus.
        const float refX = m.RingX + m.JigX;
        const float refY = m.RingY + m.JigY;
        const float px = float(r->pos.x), py = float(r->pos.y), pz = float(r->pos.z);
        float v = float(r->result);
        const float dx = float(r->pos.x - double(refX));
        const float dy = float(r->pos.y - double(refY));
        // The list is chosen by the side of the position, while the stored value is the probe's
        // result.
        if (axis == 'x') {
            qDebug("current prob is x");
            if (dx > 0) {
                prob_plus_X_vec_.push_back(v);
                qDebug("prob_plus_X_vec_ size:[%i]", int(prob_plus_X_vec_.size()));
            } else {
                prob_minus_X_vec_.push_back(v);
                qDebug("prob_minus_X_vec_ size:[%i]", int(prob_minus_X_vec_.size()));
            }
            (dy > 0 ? PlusY : MinusY).push_back(py);
            PlusXZ.push_back(pz);
        } else if (axis == 'y') {
            qDebug("current prob is y:[%f]", double(dy));
            (dy > 0 ? ProbPlusY : ProbMinusY).push_back(v);
            // A Y probe is stored a second time, sorted by its X side and paired with its X
            // position. finishedJigY takes the slope of the jig from these pairs.
            if (dx > 0) {
                PlusX.push_back(px);
                PlusY.push_back(v);
            } else {
                MinusX.push_back(px);
                MinusY.push_back(v);
            }
            PlusYZ.push_back(pz);
            // Whole degrees of the rotary positions, folded into one turn.
            const double a = std::fmod(std::floor(std::fabs(r->pos.a)), 360.0);
            const double b = std::fmod(std::floor(std::fabs(r->pos.b)), 360.0);
            qDebug("current off:[%f],current a angle[%f],current b angle:[%f]", double(dy), r->pos.a,
                   r->pos.b);
            // Separates touches made with the jig turned over. An A of -180.4 becomes 180 and
            // counts as flipped, as does 540 after folding; 140 and 270 themselves do not.
            const bool flipped = (a > 140 && a < 270) || (b > 140 && b < 270);
            (flipped ? adjust_invert_y_ : ZeroY).push_back(v);
        } else if (axis == 'z') {
            qDebug("current prob is z");
            // Brings heights measured on the turned jig to the same reference as the others: with
            // JigInvertStep 2, a result of -40 is stored as -42.
            if (m.UseJigAdjust && (std::fabs(r->pos.a) > 140.0 || std::fabs(r->pos.b) > 140.0)) {
                v -= m.JigInvertStep;
                qDebug("current invert z:[%f], jig invert step[%f]", double(v), double(m.JigInvertStep));
            }
            // The larger distance from the centre decides which axis names the side. An offset of
            // (30, -5) is on the plus X side and (-3, 12) on the plus Y side; equal distances are
            // decided by Y.
            if (std::fabs(dx) > std::fabs(dy)) {
                if (dx > 0) {
                    ProbPlusZ.push_back(v);
                    PlusX.push_back(px);
                } else {
                    ProbMinusZ.push_back(v);
                    MinusX.push_back(px);
                }
            } else if (dy > 0) {
                ProbPlusZ.push_back(v);
                PlusY.push_back(py);
            } else {
                ProbMinusZ.push_back(v);
                MinusY.push_back(py);
            }
        }
        return true;
    }

    // Sorts one height of the AdjustABZ step by side. Unlike the other steps it asks the driver
    // for the machine position instead of using the position in the result, and it keeps X and Y
    // sides in separate height lists, as both tilt angles come from the same step.
    void storeTiltProbe(const CNCPrbResult &r)
    {
        _CNCPOS at;
        driver->getMachinePosition(&at);
        const ZyMachineData &m = *record;
        const float refX = m.RingX + m.JigX;
        const float refY = m.RingY + m.JigY;
        const float v = float(r.result);
        const float dx = float(at.x - double(refX));
        const float dy = float(at.y - double(refY));
        if (std::fabs(dx) > std::fabs(dy)) {
            if (dx > 0) {
                PlusX.push_back(float(at.x));
                PlusXZ.push_back(v);
            } else {
                MinusX.push_back(float(at.x));
                MinusXZ.push_back(v);
            }
        } else if (dy > 0) {
            PlusY.push_back(float(at.y));
            PlusYZ.push_back(v);
        } else {
            MinusY.push_back(float(at.y));
            MinusYZ.push_back(v);
        }
    }

    void doProbeEvent(CNCPrbResult *r)
    {
        // The engine of the run: each result leads either to the next piece of the current
        // template or, after the last expected one, to the computation and the change of step.
        qDebug("doProbeEvent  ----");
        if (step_kind_ == None)
            return;
        // False means that slotError has already stopped and reset the run, so neither progress
        // nor a command may follow.
        if (!storeProbeResult(r))
            return;
        qDebug("prb_times_[%i],prb_counts_[%i]", prb_times_, prb_counts_);
        if (prb_counts_ > 0) {
            // Finished steps plus the finished part of this one. With 10 percent per step, step
            // index 2 and 3 of 6 probes done, this is 20 + 5 = 25.
            const float done = float(step_index_) * progress_count_ +
                               float(prb_times_) * progress_count_ / float(prb_counts_);
            const int percent = int(done);
            qDebug("progress_count_:[%f],current percent[%i]", double(progress_count_), percent);
            emit owner->sinkAdjustProgress(100, percent);
        }
        if (prb_times_ != prb_counts_) {
            emitCommand(nextCommand());
            return;
        }
        // Must be fetched before finishStep, which may prepare the next step and thereby replace
        // the lines this tail comes from.
        const QString tail = nextCommand();
        switch (finishStep()) {
        case Finish::Continues:
            // While a save is awaited, the tail is held for nextAdjustStep. Otherwise it goes out
            // in one command with the opening moves of the next step.
            if (wait_save_)
                pending_cmd_ = tail;
            else
                emitCommand(tail + nextCommand());
            break;
        case Finish::Ended:
            endRun(tail);
            break;
        case Finish::Abandoned:
            break;
        }
    }

    Finish finishStep()
    {
        if (!record)
            return Finish::Ended;
        qDebug("current prob id:[%i], size:[%i]", step_kind_, int(sequence_.size()));
        // Computed before the next step is prepared, because the next template is filled from the
        // values written here. This call may also set wait_save_.
        compute(step_kind_);
        ++step_index_;
        if (step_index_ >= int(sequence_.size()))
            return Finish::Ended;
        step_kind_ = sequence_[std::size_t(step_index_)];
        qDebug("do prob next align statu:[%i]", int(wait_save_));
        // Preparation is left to nextAdjustStep, which runs after the save, so the template is
        // filled from the record as it is then.
        if (wait_save_)
            return Finish::Continues;
        if (!prepareStep()) {
            abandonRun();
            return Finish::Abandoned;
        }
        return Finish::Continues;
    }

    void endRun(const QString &tail)
    {
        qDebug("finished adjust, current is prob thread");
        // Nothing is sent here. The tail and the homing line wait in pending_cmd_, which resetRun
        // does not clear, until nextAdjustStep finds no current step and sends them.
        pending_cmd_ = tail;
        if (filler)
            pending_cmd_ += filler->getHomeCode(record);
        resetRun();
        // Done before the event is posted, so the receiver finds the new origin in the record when
        // it saves.
        updateJigOrigin();
        if (receiver_) {
            // Must be on the heap, since postEvent takes ownership and deletes the event after
            // delivery.
            auto *event = new SaveEvent(SaveEvent::CalibrationSaveCode, true);
            event->setRunFailed(failed_);
            qDebug("post save event to [%p], type:[%i], code:[%i], finished:[%i]", receiver_,
                   int(event->type()), event->code(), int(event->isFinished()));
            QCoreApplication::postEvent(receiver_, event);
        }
        // Sent as a fixed value because the computed percentage depends on the number of templates
        // and is truncated, so it need not reach 100.
        emit owner->sinkAdjustProgress(100, 100);
    }

    void updateJigOrigin()
    {
        if (!record)
            return;
        ZyMachineData &m = *record;
        // The jig offsets are relative to the ring in X and Y, so the ring position is added back:
        // JigX 50 and RingX 100 give G54X 150. JigZ already is a full height and is copied as it
        // is.
        m.G54X = m.JigX + m.RingX;
        if (m.machineType == 41)
            m.G54X = m.JigX + m.RingX + m.MoxueOffset;
        m.G54Y = m.JigY + m.RingY;
        m.G54Z = m.JigZ;
        m.G54A = m.JigA;
        m.G54B = m.JigB;
    }

    // Pauses the run. The flag makes finishStep return before preparing the next step; callers
    // check that there is a receiver, as nobody else would resume the run.
    void requestSave()
    {
        wait_save_ = true;
        QCoreApplication::postEvent(receiver_, new SaveEvent(SaveEvent::CalibrationSaveCode, false));
    }

    // --- computations --------------------------------------------------------------------------
    void compute(int kind)
    {
        // Each computation reads only the lists of the step that just ended, and an unknown kind
        // changes nothing.
        switch (kind) {
        case MainAxis: finishedMainAxis(); break;
        case AdjustTool: finishedAdjustTool(); break;
        case RingNoTool: finishedRingNoTool(); break;
        case AdjustRing: finishedAdjustRing(); break;
        case BladeAdapter: finishedBladeAdapter(); break;
        case AdjustJigX: finishedJigX(); break;
        case AdjustJigY: finishedJigY(); break;
        case AdjustJigZ: finishedJigZ(); break;
        case AdjustJigA: finishedJigA(); break;
        case AdjustJigB: finishedJigB(); break;
        case AdjustABZ: finishedAdjustABZ(); break;
        default: break;
        }
    }

    // Guards averageOfBoth, which would divide by zero if both lists were empty.
    bool hasZ() const { return !ProbPlusZ.empty() || !ProbMinusZ.empty(); }

    // mainAxis, adjustTool and bladeAdapter: the mean height of the Z probes.
    void finishedHeight(const char *title, const char *name, float &field)
    {
        // Without Z probes the old value stays and the report gets no entry. Otherwise plus
        // {-10.2, -10.4} and minus {-10.0} give -30.6 / 3 = -10.2.
        if (!hasZ())
            return;
        field = averageOfBoth(ProbPlusZ, ProbMinusZ);
        report_ << QLatin1String(title) + QStringLiteral("\n") + series("ProbPlusZ", ProbPlusZ) +
                       series("ProbMinusZ", ProbMinusZ) + QLatin1String(name) +
                       QStringLiteral(" = (SUM(ProbPlusZ) + SUM(ProbMinusZ)) / (ProbPlusZ.size + "
                                      "ProbMinusZ.size) = ") +
                       num(field) + QStringLiteral("\n\n");
    }

    // The jig height is computed from this value and from toolZ, so both steps have to run before
    // the jig steps, as they do in the built-in sequences.
    void finishedMainAxis()
    {
        finishedHeight("MainAxis", "algZ", record->algz);
        qDebug("algz_ z:[%f]", double(record->algz));
    }

    void finishedAdjustTool()
    {
        finishedHeight("AdjustTool", "toolZ", record->toolZ);
        qDebug("tool z:[%f]", double(record->toolZ));
    }

    void finishedBladeAdapter()
    {
        finishedHeight("BladeAdapter", "ringZ", record->RingZ);
        qDebug("ring_z_ z:[%f]", double(record->RingZ));
    }

    void finishedRing(const char *title)
    {
        ZyMachineData &m = *record;
        // X and Y are updated independently; an axis without probes keeps its old value, which the
        // report then shows. Touches at 110.2 and 89.8 put the ring at 100.
        if (!prob_plus_X_vec_.empty() || !prob_minus_X_vec_.empty())
            m.RingX = averageOfBoth(prob_plus_X_vec_, prob_minus_X_vec_);
        if (!ProbPlusY.empty() || !ProbMinusY.empty())
            m.RingY = averageOfBoth(ProbPlusY, ProbMinusY);
        report_ << QLatin1String(title) + QStringLiteral("\n") + series("ProbPlusX", prob_plus_X_vec_) +
                       series("ProbMinusX", prob_minus_X_vec_) +
                       QStringLiteral("ringX = (SUM(ProbPlusX) + SUM(ProbMinusX)) / (ProbPlusX.size + "
                                      "ProbMinusX.size) = ") +
                       num(m.RingX) + QStringLiteral("\n") + series("ProbPlusY", ProbPlusY) +
                       series("ProbMinusY", ProbMinusY) +
                       QStringLiteral("ringY = (SUM(ProbPlusY) + SUM(ProbMinusY)) / (ProbPlusY.size + "
                                      "ProbMinusY.size) = ") +
                       num(m.RingY) + QStringLiteral("\n\n");
        qDebug("result ring x:[%f], result ring y:[%f]", double(m.RingX), double(m.RingY));
    }

    void finishedRingNoTool()
    {
        finishedRing("RingNoTool");
        // Without a receiver the run goes straight on to the next step.
        if (receiver_)
            requestSave();
    }

    void finishedAdjustRing()
    {
        finishedRing("AdjustRing");
        // A sequence that ends here is saved by the end of the run.
        if (receiver_ && !sequence_.empty() && sequence_.back() != AdjustRing)
            requestSave();
    }

    void finishedJigX()
    {
        ZyMachineData &m = *record;
        qDebug("adjust plus cout:[%i], minus:[%i], result:[%f]", int(prob_plus_X_vec_.size()),
               int(prob_minus_X_vec_.size()), double(m.JigX));
        if (prob_plus_X_vec_.empty() && prob_minus_X_vec_.empty())
            return;
        qDebug("finishedJigX: old jigx %f", double(m.JigX));
        // The record keeps the jig relative to the ring: a mean of 150.3 with RingX 100.1 gives
        // 50.2. RingX must therefore be current before this step.
        m.JigX = averageOfBoth(prob_plus_X_vec_, prob_minus_X_vec_) - m.RingX;
        qDebug("finishedJigX: new jigx %f", double(m.JigX));
        report_ << QStringLiteral("AdjustJigX\n") + series("ProbPlusX", prob_plus_X_vec_) +
                       series("ProbMinusX", prob_minus_X_vec_) +
                       QStringLiteral("jigX = (SUM(ProbPlusX) + SUM(ProbMinusX)) / (ProbPlusX.size + "
                                      "ProbMinusX.size) - ringX = ") +
                       num(m.JigX) + QStringLiteral("\n\n");
    }

    void finishedJigZ()
    {
        if (!hasZ())
            return;
        ZyMachineData &m = *record;
        const float valueZ = averageOfBoth(ProbPlusZ, ProbMinusZ);
        // With algz -80, toolZ -60, a measured height of -45 and JigStep 5 this is -80 + (15 - 5)
        // = -70. The parser's MACHINEZ then becomes -50, the measured height less the step.
        m.JigZ = m.algz + ((valueZ - m.toolZ) - m.JigStep);
        qDebug("ajust z result:[%f], toollen:[%f], machine off:[%f], jigoff:[%f]", double(m.JigZ),
               double(m.algz - m.toolZ), double(valueZ - m.toolZ), double(valueZ - m.toolZ - m.JigStep));
        report_ << QStringLiteral("AdjustJigZ\n") + series("ProbPlusZ", ProbPlusZ) +
                       series("ProbMinusZ", ProbMinusZ) +
                       QStringLiteral("valueZ = (SUM(ProbPlusZ) + SUM(ProbMinusZ)) / (ProbPlusZ.size + "
                                      "ProbMinusZ.size) = ") +
                       num(valueZ) + QStringLiteral("\n") +
                       QStringLiteral("jigZ = algZ + valueZ - toolZ - jigStep = ") + num(m.JigZ) +
                       QStringLiteral("\n\n");
    }

    // An angle from two position means: equal means (or no numbers) would give ±90 degrees or no
    // value, which must never reach the record and the controller. The old value stays, the report
    // says so, and the run is marked failed.
    QString guardedAngle(const char *name, const char *formula, float dz, float d, float &field)
    {
        // A zero divisor gives infinity or NaN here and no trap, and the test below sorts both out
        // before the field is touched. For dz 0.1 and d 20 the angle is about 0.286 degrees.
        const float quotient = dz / d;
        if (std::fabs(d) > 1e-6f && std::isfinite(quotient)) {
            field = angleOf(quotient);
            return QLatin1String(name) + QStringLiteral(" = ") + QLatin1String(formula) +
                   QStringLiteral(" = ") + num(field) + QStringLiteral("\n");
        }
        // Stays set until the next startAdjust. The run itself goes on, and endRun passes the flag
        // to the receiver with the final save event.
        failed_ = true;
        qWarning("%s not computed: the positions do not differ", name);
        return QLatin1String(name) + QStringLiteral(" = ") + QLatin1String(formula) +
               QStringLiteral(": not computed, the positions do not differ; kept ") + num(field) +
               QStringLiteral(", the calibration failed\n");
    }

    void finishedJigB()
    {
        // A slope needs heights on both sides; with one side missing the old angle stays and
        // nothing is reported.
        if (ProbPlusZ.empty() || ProbMinusZ.empty())
            return;
        ZyMachineData &m = *record;
        // Plus less minus in both differences, so the angle is positive when the plus X side has
        // the larger Z.
        const float dz = meanOf(ProbPlusZ) - meanOf(ProbMinusZ);
        const float dx = meanOf(PlusX) - meanOf(MinusX);
        const QString line = guardedAngle("jigB", "arctan(deltaZ / deltaX)", dz, dx, m.JigB);
        qDebug("result angle:[%f], vLen:[%f], offz:[%f]", double(m.JigB), double(dx), double(dz));
        report_ << QStringLiteral("AdjustJigB\n") + series("ProbPlusZ", ProbPlusZ) +
                       series("ProbMinusZ", ProbMinusZ) + series("PlusX", PlusX) +
                       series("MinusX", MinusX) + QStringLiteral("deltaZ = AVG(ProbPlusZ) - AVG(ProbMinusZ) = ") +
                       num(dz) + QStringLiteral("\n") +
                       QStringLiteral("deltaX = AVG(PlusX) - AVG(MinusX) = ") + num(dx) +
                       QStringLiteral("\n") + line + QStringLiteral("\n");
    }

    void finishedJigA()
    {
        if (ProbPlusZ.empty() || ProbMinusZ.empty())
            return;
        ZyMachineData &m = *record;
        const float pz = meanOf(ProbPlusZ);
        const float mz = meanOf(ProbMinusZ);
        for (float v : ProbPlusZ)
            qDebug("finishedJigA   plus z:[%f]", double(v));
        for (float v : ProbMinusZ)
            qDebug("finishedJigA   minus z:[%f]", double(v));
        QString zText;
        // A JigZ of practically zero is taken as not yet measured and gets a first value from the
        // plus side alone. A later AdjustJigZ step with Z probes replaces it.
        if (std::fabs(m.JigZ) < 1e-5f && std::fabs(pz) > 0) {
            m.JigZ = m.algz + ((pz - m.toolZ) - m.JigStep);
            zText = QStringLiteral("jigZ = algZ + AVG(ProbPlusZ) - toolZ - jigStep = ") + num(m.JigZ) +
                    QStringLiteral("\n");
        }
        const float py = meanOf(PlusY);
        const float my = meanOf(MinusY);
        qDebug("finishedJigA   plus y:[%f]", double(py));
        qDebug("finishedJigA   minus y:[%f]", double(my));
        // Taken the other way round than in finishedJigB: minus less plus, while Y is plus less
        // minus, so the angle is positive when the minus Y side has the larger Z.
        const float dz = mz - pz;
        qDebug("minusZ:[%f], plusZ[%f]", double(mz), double(pz));
        qDebug("plusY:[%f], minusY[%f]", double(py), double(my));
        const QString line = guardedAngle("jigA", "arctan(deltaZ / deltaY)", dz, py - my, m.JigA);
        qDebug("adjust jiga value:[%f]", double(m.JigA));
        report_ << QStringLiteral("AdjustJigA\n") + series("ProbPlusZ", ProbPlusZ) +
                       series("ProbMinusZ", ProbMinusZ) + series("PlusY", PlusY) +
                       series("MinusY", MinusY) + zText +
                       QStringLiteral("deltaY = AVG(PlusY) - AVG(MinusY) = ") + num(py - my) +
                       QStringLiteral("\n") +
                       QStringLiteral("deltaZ = AVG(ProbMinusZ) - AVG(ProbPlusZ) = ") + num(dz) +
                       QStringLiteral("\n") + line + QStringLiteral("\n");
    }

    void finishedJigY()
    {
        ZyMachineData &m = *record;
        for (float v : ProbPlusY)
            qDebug("prob plus y:[%f]", double(v));
        for (float v : ProbMinusY)
            qDebug("prob minus y:[%f]", double(v));
        // Relative to the ring like JigX, and left unchanged when there was no Y probe.
        if (!ProbPlusY.empty() || !ProbMinusY.empty())
            m.JigY = averageOfBoth(ProbPlusY, ProbMinusY) - m.RingY;
        // Both differences are minus less plus, so the signs cancel in the quotient.
        const float offX = meanOf(MinusX) - meanOf(PlusX);
        const float offY = meanOf(MinusY) - meanOf(PlusY);
        qDebug("off y[%f], offx:[%f]", double(offY), double(offX));
        // Skipped when the two X means coincide, which keeps the old HRot. With offX -20 and offY
        // 0.1 the quotient is -0.005, about -0.286 degrees, and HRot becomes about 0.573.
        if (std::fabs(offX) > 1e-5f) {
            qDebug("current tana value:[%f]", double(offY / offX));
            m.HRot = -2.0f * angleOf(offY / offX);
        }
        qDebug("adjust plus y count:[%i], minus:[%i], result:[%f]", int(ProbPlusY.size()),
               int(ProbMinusY.size()), double(m.JigY));
        qDebug("adjust horizontal angle:[%f]", double(m.HRot));
        // Called before the report entry is put together, because its text is part of that entry;
        // it is empty when there were no flipped probes.
        const QString flipped = finishedInvertY();
        report_ << QStringLiteral("AdjustJigY\n") + series("ProbPlusY", ProbPlusY) +
                       series("ProbMinusY", ProbMinusY) +
                       QStringLiteral("jigY = (SUM(ProbPlusY) + SUM(ProbMinusY)) / (ProbPlusY.size + "
                                      "ProbMinusY.size) - ringY = ") +
                       num(m.JigY) + QStringLiteral("\n") + series("PlusX", PlusX) +
                       series("MinusX", MinusX) + series("PlusY", PlusY) + series("MinusY", MinusY) +
                       QStringLiteral("deltaX = AVG(MinusX) - AVG(PlusX) = ") + num(offX) +
                       QStringLiteral("\n") + QStringLiteral("deltaY = AVG(MinusY) - AVG(PlusY) = ") +
                       num(offY) + QStringLiteral("\n") +
                       QStringLiteral("horizontalRot = arctan(deltaY / deltaX) = ") + num(m.HRot) +
                       QStringLiteral("\n") + flipped + QStringLiteral("\n");
    }

    // The flipped jig's Y offset is reported, not applied.
    QString finishedInvertY()
    {
        qDebug("adjust_invert_y_ size:[%i], current size:[%i]", int(adjust_invert_y_.size()),
               int(ZeroY.size()));
        // Needs touches in both positions of the jig. Otherwise YOffset keeps its old value, while
        // below it is set to 0.
        if (adjust_invert_y_.empty() || ZeroY.empty())
            return QString();
        const float dY = meanOf(adjust_invert_y_) - meanOf(ZeroY);
        record->YOffset = 0.0f;
        qDebug("adjust y: invert y offset:[%f]", double(dY));
        return series("ZeroY", ZeroY) + series("InvertY", adjust_invert_y_) +
               QStringLiteral("deltaY = AVG(InvertY) - AVG(ZeroY) = ") + num(dY) +
               QStringLiteral("\n") + QStringLiteral("yOffset = 0\n");
    }

    void finishedAdjustABZ()
    {
        ZyMachineData &m = *record;
        const float dX = meanOf(PlusX) - meanOf(MinusX);
        const float dXZ = meanOf(PlusXZ) - meanOf(MinusXZ);
        // When the X means coincide the old JigB is kept, and the report line shows that kept
        // value.
        if (std::fabs(dX) > 1e-6f)
            m.JigB = angleOf(dXZ / dX);
        const float dY = meanOf(PlusY) - meanOf(MinusY);
        // Minus less plus, the same direction as the height difference in finishedJigA, so both
        // steps give JigA the same sign.
        const float dYZ = meanOf(MinusYZ) - meanOf(PlusYZ);
        if (std::fabs(dY) > 1e-6f)
            m.JigA = angleOf(dYZ / dY);
        const std::size_t n = PlusXZ.size() + MinusXZ.size() + PlusYZ.size() + MinusYZ.size();
        float avgZ = meanOf(PlusXZ) + meanOf(MinusXZ) + meanOf(PlusYZ) + meanOf(MinusYZ);
        // Without a single height the division is skipped and JigZ stays as it was.
        if (n > 0) {
            avgZ /= float(n);
            m.JigZ = m.algz + ((avgZ - m.toolZ) - m.JigStep);
        }
        qDebug("adjust a:[%f],adjust b:[%f], adjust z[%f]", double(m.JigA), double(m.JigB), double(m.JigZ));
        report_ << QStringLiteral("AdjustABZ\n") + series("PlusX", PlusX) + series("MinusX", MinusX) +
                       series("PlusXZ", PlusXZ) + series("MinusXZ", MinusXZ) +
                       QStringLiteral("deltaX = AVG(PlusX) - AVG(MinusX) = ") + num(dX) +
                       QStringLiteral("\n") + QStringLiteral("deltaXZ = AVG(PlusXZ) - AVG(MinusXZ) = ") +
                       num(dXZ) + QStringLiteral("\n") +
                       QStringLiteral("jigB = arctan(deltaXZ / deltaX) = ") + num(m.JigB) +
                       QStringLiteral("\n") + series("PlusY", PlusY) + series("MinusY", MinusY) +
                       series("PlusYZ", PlusYZ) + series("MinusYZ", MinusYZ) +
                       QStringLiteral("deltaX = AVG(PlusY) - AVG(MinusY) = ") + num(dY) +
                       QStringLiteral("\n") + QStringLiteral("deltaXZ = AVG(PlusYZ) - AVG(MinusYZ) = ") +
                       num(dYZ) + QStringLiteral("\n") +
                       QStringLiteral("jigA = arctan(deltaYZ / deltaY) = ") + num(m.JigA) +
                       QStringLiteral("\n") +
                       QStringLiteral("avgZ = (AVG(PlusXZ) + AVG(MinusXZ) + AVG(PlusYZ) + AVG(MinusYZ)) / "
                                      "(PlusXZ.size + MinusXZ.size + PlusYZ.size + MinusYZ.size) = ") +
                       num(avgZ) + QStringLiteral("\n") +
                       QStringLiteral("jigZ = algZ + avgZ - toolZ - jigStep = ") + num(m.JigZ) +
                       QStringLiteral("\n\n");
    }

    ZyCNCAdjust *owner;
    // Not owned. It has to remain valid until queued worker jobs have run, since they hold copies
    // of the pointer.
    ZyCNCLib::CTarn *driver = nullptr;
    // Survives a reset, and is replaced only when startAdjust gets a parser for the machine.
    std::vector<ZyGCodeMacro> templates_;
    int step_kind_ = None;
    int prb_times_ = 0;
    int prb_counts_ = 0;
    int line_index_ = 0;
    int step_index_ = 0;
    // Filled by the probe handlers and read by the computation at the end of the step. PlusY, for
    // example, holds positions after X probes but measured results after Y probes.
    std::vector<float> PlusX, MinusX, PlusY, MinusY, MinusXZ, PlusXZ, MinusYZ, PlusYZ, ProbPlusZ,
        ProbMinusZ, prob_plus_X_vec_, prob_minus_X_vec_, ProbPlusY, ProbMinusY, ZeroY, adjust_invert_y_;
    // Step kinds in running order; step_index_ is the place of step_kind_ in it while a run is
    // active.
    std::vector<int> sequence_;
    std::shared_ptr<ZyAutoAlignParser> filler;
    // Shared with the caller and changed in place, so computed values are visible there as soon as
    // a step ends.
    std::shared_ptr<ZyMachineData> record;
    QStringList cmd_lines_;
    // Not owned and may be null, in which case the run never pauses for a save and no event is
    // posted.
    QObject *receiver_ = nullptr;
    bool wait_save_ = false;
    // G-code held back during a save: the tail of the finished step and, at the end of a run, the
    // homing line.
    QString pending_cmd_;
    // Percent that one step adds to the progress; startAdjust recomputes it from the number of
    // templates.
    float progress_count_ = 10.0f;
    QStringList report_;
    bool failed_ = false;
    int unusable_ = None; // the step whose G-code could not be prepared
    quint64 run_ = 0;     // grows with every reset: a continuation of an older run is dropped
    DriverWorker worker;  // last: joined before the rest goes away
};

ZyCNCAdjust::ZyCNCAdjust(QObject *receiver) : d(std::make_shared<Imple>(this, receiver)) {}

ZyCNCAdjust::~ZyCNCAdjust() = default;

// Modes 0, 1 and 2 select the full, ring and disc calibration. Any other mode reuses the sequence
// and templates left from the previous run.
void ZyCNCAdjust::startAdjust(ZyCNCLib::CTarn *driver, std::shared_ptr<ZyMachineData> record, int mode)
{
    if (!driver)
        return;
    Imple &s = *d;
    s.clearCollections();
    s.zeroCounters();
    s.report_.clear();
    s.step_index_ = 0;
    s.driver = driver;
    s.record = record;
    s.failed_ = false;
    s.wait_save_ = false;
    s.pending_cmd_.clear(); // a tail of an abandoned run must not go out with this one
    // Invalidates a homing continuation of an earlier run that may still be queued, which would
    // otherwise send the first piece of this run too early.
    ++s.run_;

    std::shared_ptr<ZyCNCParser> parser;
    if (record) {
        const int axis = record->Axis, type = record->machineType;
        parser = createCncParser(axis, type);
    }
    const int axis = record ? record->Axis : 0;
    const int type = record ? record->machineType : 0;
    if (mode >= 0 && mode <= 2) {
        s.sequence_.clear();
        if (mode == 0) {
            loadAlignSequence(s.sequence_, axis, type);
            // The built-in order applies when the sequence file gives no steps. With five axes
            // AdjustJigB is inserted before AdjustJigZ, so the height is measured last.
            if (s.sequence_.empty()) {
                s.sequence_ = {MainAxis, BladeAdapter, RingNoTool, AdjustTool, AdjustRing, AdjustABZ,
                               AdjustJigA, AdjustJigX, AdjustJigY};
                if (axis == 5)
                    s.sequence_.push_back(AdjustJigB);
                s.sequence_.push_back(AdjustJigZ);
            }
            if (parser)
                s.templates_ = parser->getAlignMacros();
        } else if (mode == 1) {
            loadFastRingSequence(s.sequence_);
            if (s.sequence_.empty())
                s.sequence_ = {MainAxis, BladeAdapter, RingNoTool, AdjustTool, AdjustRing};
            if (parser)
                s.templates_ = parser->getFastRingMacros();
        } else {
            loadFastDiscSequence(s.sequence_, axis, type);
            if (s.sequence_.empty()) {
                s.sequence_ = {MainAxis, AdjustTool, AdjustABZ, AdjustJigA, AdjustJigX, AdjustJigY};
                if (axis == 5)
                    s.sequence_.push_back(AdjustJigB);
                s.sequence_.push_back(AdjustJigZ);
            }
            if (parser)
                s.templates_ = parser->getFastDiscMacros();
        }
    }
    if (s.templates_.empty() || s.sequence_.empty())
        return;
    // With 10 templates each finished step is worth 10 percent.
    s.progress_count_ = float(100.0 / double(s.templates_.size()));
    qDebug("current align model size:[%i], progress_count_:[%f]", int(s.templates_.size()),
           double(s.progress_count_));
    emit sinkAdjustProgress(100, 0);

    s.step_kind_ = s.sequence_.front();
    // Prepared before homing is queued, so that the continuation finds the lines ready and only
    // has to send the first piece.
    if (!s.prepareStep()) {
        s.abandonRun();
        return;
    }
    // The first probe move goes out once the homing has been sent and waited for.
    s.homeThen([this] { d->emitCommand(d->nextCommand()); });
}

void ZyCNCAdjust::nextAdjustStep()
{
    // Meant to be called once the requested save is done. In the middle of a step it would fill
    // the template again and start that step from its first line.
    Imple &s = *d;
    s.wait_save_ = false;
    if (s.step_index_ < int(s.sequence_.size()) && s.step_kind_ != None) {
        if (!s.prepareStep()) {
            s.abandonRun();
            return;
        }
        // The tail of the previous step goes first, because its moves have to be finished before
        // the new step begins.
        const QString cmd = s.pending_cmd_ + s.nextCommand();
        s.pending_cmd_.clear();
        s.emitCommand(cmd);
    } else {
        // Reached after the end of a run, when the held tail and homing line are still to be sent.
        const QString cmd = s.pending_cmd_;
        s.pending_cmd_.clear();
        s.emitCommand(cmd);
    }
}

void ZyCNCAdjust::restartAdjustStep()
{
    Imple &s = *d;
    // The filler is created when the first step is prepared, so without it no run has got that far
    // and there is nothing to undo.
    if (!s.filler)
        return;
    const QString home = s.filler->getHomeCode(s.record);
    // No step is repeated here: the run is dropped and just the homing line is sent. A new run
    // needs startAdjust.
    s.resetRun();
    s.wait_save_ = false;
    s.emitCommand(home);
}

QStringList ZyCNCAdjust::getAdjustReport() const { return d->report_; }

// Also true once the last step is computed, even if its tail still waits for nextAdjustStep.
bool ZyCNCAdjust::isAdjustIdle() const { return d->step_kind_ == AdjustKind::None; }

bool ZyCNCAdjust::isAdjustFailed() const { return d->failed_; }

void ZyCNCAdjust::slotProbeEvent(CNCPrbResult *result) { d->doProbeEvent(result); }

void ZyCNCAdjust::slotStatuEvent(ZyWorkInfo) {}

void ZyCNCAdjust::slotError(int code)
{
    Imple &s = *d;
    // Only codes 2 and 20001 end the run; others are ignored, as is an error before any driver was
    // given.
    if ((code != 2 && code != 20001) || !s.driver)
        return;
    // This only queues the stop and the homing, so the reset below takes effect while the machine
    // may still be moving; results arriving meanwhile are ignored.
    s.stopAndHome();
    s.resetRun();
    s.wait_save_ = false;
    s.pending_cmd_.clear();
    // Unlike abandonRun, an error leaves no report behind, so the lines of steps that were already
    // computed are gone.
    s.report_.clear();
}

} // namespace ZyCNC
