/*
 * Lets page tests run without a device. Calls a test may want to check pass through record, which
 * appends one line of text under a mutex; the other overrides only hand back fixed values or the
 * public fields. Parameter reads and writes go through exchange, which logs, runs the test's hook
 * and then takes the next scripted answer. A test fills the queues and fields first, lets the page
 * act, and then compares calls().
 */
#pragma once
// A stand-in driver for job page tests: records every call it gets, in order, and answers the
// parameter exchanges and scripts as the test scripts them. Calls may come from any thread.
#include <Tarn/CTarn.h>
#include <QString>
#include <QStringList>
#include <QtDebug>
#include <deque>
#include <functional>
#include <mutex>

class ScriptedTarn : public ZyCNCLib::CTarn
{
public:
    // What the next reads, writes and scripts answer; empty: true.
    std::deque<bool> reads, writes, scripts;
    // Called inside every parameter read and write, on the caller's thread.
    std::function<void()> duringExchange;
    // Called inside homeAll, on the caller's thread.
    std::function<void()> duringHome;
    _CNCPOS machinePosition;
    int lineCount = 0;

    // The list is copied out under the lock, so the caller can walk it while other threads go on
    // recording.
    QStringList calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Empties only the log; scripted answers still queued stay for the next calls.
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    // The comma operator logs the call first and then yields the fixed result, here 1.
    int openPort(const char *, char *) override { return record("openPort"), 1; }
    int closePort() override { return record("closePort"), 0; }
    bool isPortOpen() override { return true; }
    int onPortEvent(unsigned long long, const CNCDeviceBroadcast *) override { return 0; }
    void setCallBack(Tarn_IF *) override {}
    void getWorkPosition(_CNCPOS *out) override { *out = _CNCPOS(); }
    void getMachinePosition(_CNCPOS *out) override { *out = machinePosition; }
    void getRuntimeCoefs(_CNCRuntimeCoefs *out) override { *out = _CNCRuntimeCoefs(); }
    int getNcLineCount() override { return lineCount; }
    int getNcTextLength() override { return 0; }
    bool getNcText(wchar_t *) override { return false; }
    bool writeMachineData(const _CNCMachineParams *) override { return exchange("writeMachineData", writes); }
    bool readMachineData(_CNCMachineParams *) override { return exchange("readMachineData", reads); }
    bool refreshMachineData() override { return true; }
    bool writeMachineId(const char *) override { return true; }
    bool readMachineId(char id[32]) override
    {
        for (int i = 0; i < 32; ++i)
            id[i] = 0;
        return true;
    }
    // The factor is logged without trailing zeros: 1.0 is kept as "setFeedOverride 1".
    void setFeedOverride(double factor) override { record(QStringLiteral("setFeedOverride %1").arg(factor)); }
    bool startNcFile(const wchar_t *path, int startLine) override
    {
        record(QStringLiteral("startNcFile %1 %2").arg(QString::fromWCharArray(path)).arg(startLine));
        return true;
    }
    bool sendCommand(const char *line) override { return record(QStringLiteral("sendCommand ") + line), true; }
    int runScene(int) override { return 0; }
    bool runGCodeScript(const char *script) override
    {
        // Logged before the answer is taken, so a script answered false is in the log too.
        record(QStringLiteral("runGCodeScript ") + QString::fromUtf8(script));
        return next(scripts);
    }
    bool homeAll() override
    {
        record("homeAll");
        if (duringHome)
            duringHome();
        return true;
    }
    bool pauseNc() override { return true; }
    bool resumeNc() override { return true; }
    bool stopNc() override { return record("stopNc"), true; }
    bool resetCnc() override { return record("resetCnc"), true; }
    bool reserved26() override { return false; }
    bool spindleOn(int) override { return true; }
    bool spindleOff() override { return true; }
    bool changeTool(int, double *) override { return true; }
    bool mistOn() override { return true; }
    bool floodOn() override { return true; }
    bool coolantOff() override { return true; }
    bool openToolClamp() override { return record("openToolClamp"), true; }
    bool closeToolClamp() override { return record("closeToolClamp"), true; }
    void setAirPressureCheck(int) override {}
    int reserved36(void *) override { return 0; }

private:
    void record(const QString &call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls << call;
    }
    // Takes one answer per call from the front: {false, true} fails the first call and passes the
    // second and those after it.
    bool next(std::deque<bool> &answers)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool exchange(const char *name, std::deque<bool> &answers)
    {
        // Logged as well, so a message capture holds the driver's calls among the page's lines.
        qDebug("driver: %s", name);
        record(QString::fromLatin1(name));
        // The hook runs before the answer is taken and outside the lock, so it can queue an answer
        // for this very exchange and can use calls() without a deadlock.
        if (duringExchange)
            duringExchange();
        return next(answers);
    }

    // Mutable because calls() is const and still has to lock.
    mutable std::mutex m_mutex;
    QStringList m_calls;
};
