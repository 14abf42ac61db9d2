#pragma once
// The driver object behind ZyCNCLib::CTarn: one per controller, all of its state its own.

#include "DriverLog.h"
#include "InputSupervisor.h"
#include "NcProgram.h"
#include "ParamTable.h"
#include "Tarn/DriverEnvironment.h"
#include "Tarn/CTarn.h"
#include "Tarn/UsbBackend.h"
#include "UsbLink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

class CBkNURBS;

namespace ZyCNCLib {

// Thrown by the driver's waits with a CNCError code; never leaves the driver.
struct ProbeException {
    int code;
};

// Whether the controller still answers: anything that arrives from it counts. After a silence of
// the limit it is asked once (Ask); a silence of the limit after that is its end (Silent).
class SilenceWatch {
public:
    enum Verdict { Answering, Ask, Silent };
    Verdict round(std::uint64_t arrived, std::uint64_t idleReads, std::chrono::steady_clock::time_point now,
                  std::chrono::microseconds limit);

private:
    void restart(std::uint64_t idleReads, std::chrono::steady_clock::time_point now);
    bool started_ = false;
    bool asked_ = false;
    std::uint64_t arrived_ = 0;
    std::uint64_t idleAt_ = 0;
    std::chrono::steady_clock::time_point since_;
};

class Brannok : public CTarn {
public:
    // backend null: the process's backend.
    explicit Brannok(std::shared_ptr<UsbBackend> backend = nullptr);
    ~Brannok() override;

    int openPort(const char* id, char* idOut) override;
    int closePort() override;
    bool isPortOpen() override;
    int onPortEvent(unsigned long long event, const CNCDeviceBroadcast* header) override;
    void setCallBack(Tarn_IF* callback) override;
    void getWorkPosition(_CNCPOS* out) override;
    void getMachinePosition(_CNCPOS* out) override;
    void getRuntimeCoefs(_CNCRuntimeCoefs* out) override;
    int getNcLineCount() override;
    int getNcTextLength() override;
    bool getNcText(wchar_t* out) override;
    bool writeMachineData(const _CNCMachineParams* params) override;
    bool readMachineData(_CNCMachineParams* out) override;
    bool refreshMachineData() override;
    bool writeMachineId(const char id[32]) override;
    bool readMachineId(char id[32]) override;
    void setFeedOverride(double factor) override;
    bool startNcFile(const wchar_t* path, int startLine) override;
    bool sendCommand(const char* line) override;
    int runScene(int scene) override;
    bool runGCodeScript(const char* script) override;
    bool homeAll() override;
    bool pauseNc() override;
    bool resumeNc() override;
    bool stopNc() override;
    bool resetCnc() override;
    bool reserved26() override { return true; }
    bool spindleOn(int rpm) override;
    bool spindleOff() override;
    bool changeTool(int tool, double* lengthOut) override;
    bool mistOn() override;
    bool floodOn() override;
    bool coolantOff() override;
    bool openToolClamp() override;
    bool closeToolClamp() override;
    void setAirPressureCheck(int enabled) override;
    int reserved36(void*) override { return 0; }

    // The three send operations: false without writing while the port is not open.
    static constexpr std::size_t kMaxLine = 255;
    bool sendLine(const std::string& text);       // 0x01, at most 255 bytes, logged
    bool sendImmediate(const std::string& text);  // 0x02, at most 255 bytes
    // 0x01, any size; endsWithRequest: its last bytes are a room request.
    bool sendBlock(const std::uint8_t* data, int count, bool endsWithRequest = false);
    // The same, with the bytes that went out.
    bool sendBlock(const std::uint8_t* data, int count, int* sent, bool endsWithRequest = false);
    // Asks for the controller's free receive space; the answer follows everything sent before it.
    static constexpr const char* kRoomRequest = "{\"rx\":n}\n";

    // Parameter exchange (throw ProbeException).
    void setParam(const std::string& group, const std::string& key);
    void getParam(const std::string& group, const std::string& key);
    bool setGroup(const std::string& group);
    bool getGroup(const std::string& group);
    void readSequence();
    void writeSequence();
    int exchangeState() const { return exchange_.load(); }

    // Reports a code through onError when it is one of the driver's codes.
    bool reportError(int code);
    void stopMotion();
    bool stopJob(bool internal);

    // Tool change, probing and waits (throw ProbeException).
    // jobEnds: an end of the running job (machining state no longer 2) ends the wait too.
    void waitIdle(int timeoutMs, bool jobEnds = false);
    bool probe(char axis, double distance, double feed, double* out, int kind);
    bool moveTo(const char* axes, const _CNCPOS& position, double feed);
    void setToolOffset(int tool, double length);
    bool checkToolInClamp();
    bool pickTool(int tool);
    bool putBackTool(int tool);
    bool holderVisit(int tool, bool pick);
    bool doToolChange(int target);

    int machiningState();
    double feedOverride() const
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        return feedOverride_;
    }
    void setMachiningState(int state);
    // Ends a running job (states 1 to 4) with this end state; false when it had ended already.
    bool endJob(int state);
    bool advanceJob(int from, int to);
    void endForLostPort();
    bool endForStop();
    void releaseJob();
    bool beginWorking();
    // The controller sent nothing, and answered nothing it was asked, for the silence limit twice.
    bool endForSilence();

    UsbLink& link() { return *link_; }
    DriverLog& log() { return *log_; }
    ParamTable& table() { return table_; }
    Tarn_IF* callback() const;
    int workingState() const;
    void setWorkingState(int state);
    std::string rememberedId() const;

    static constexpr std::size_t kLineBuffer = 512;
    static constexpr const char* kStatusSetup =
        "{sr:{line:t,n:t,vel:t,feed:t,stat:t,mpox:t,mpoy:t,mpoz:t,mpoa:t,mpob:t,ssi1:t,ssi2:t,ssi3:t,ssi4:t,ssi5:t,rx:t,spdrs:t}}\n";

private:
    template <class F>
    void withCallback(F f)
    {
        std::shared_lock<std::shared_mutex> lock(callbackMutex_);
        Tarn_IF* cb = callback_.load();
        if (!cb)
            return;
        const Brannok* outer = callbackOf_;
        callbackOf_ = this;
        f(cb);
        callbackOf_ = outer;
    }
    void waitReply(int row, const std::string& line, int failCode);
    bool seenAmongArrived(const std::function<bool()>& seen);
    int writeProgram(const std::uint8_t* data, int count, int* sent, bool endsWithRequest);
    void countRoom(const char* line, bool report);
    int room();
    bool sendRoomRequest();
    void applyResetRule();
    bool startExchange(int state);
    void receiveLoop();
    void statusLoop();
    void reportedRuntime(_CNCRuntimeCoefs* out);
    int shutPort(bool present);
    int shutLocked(bool present);  // under openCloseMutex_
    // After a job whose controller left the bus without a removal notice: the port closes.
    void closeForLostDevice();
    bool askSilentController();
    // One round of the silence rule over this watch: the question, or the job's end (true).
    bool watchSilence(SilenceWatch& watch);
    // In a wait of the job's start, on the starting thread: throws once the controller's silence
    // ended the start, as the monitor ends a running job for it.
    void startGoesOn();
    bool startEndedSilent() const { return starting_ == this && startSilent_; }
    void joinWorkers();
    void joinJobThreads();
    bool startJob(const std::string& path, int startLine);
    void runPreamble(const NcContext& c);
    void machiningLoop();
    bool feedRawStream(bool& programEnd, int& lastNumberSent);
    bool feedPlannedBlocks(bool& programEnd);
    void watchRunOut(int lineCount, int lastNumberSent);
    void finishJob(bool planned);
    void monitorLoop();
    bool endForControllerError(int error);
    void scriptLoop(std::string script);
    void resetPlanner();
    bool sendPlannerBlocks();
    bool flushPlanner();
    bool waitHome(const std::string& line);
    void waitReportAfterSentLines(bool stopEndsWait);
    bool streaming();
    void abandonStart();
    bool leaveHold();
    void waitForReportAfter(int seen);
    bool refuseUnreadLine(const std::string& line, std::size_t at);
    void toolChangeGoesOn();
    bool toolLine(const std::string& text);
    std::atomic<bool> jobToolChange_{false};  // the machining thread runs the job's tool change
    void sendFailed();
    void jobToolChange();
    void endSequence();
    void releaseProgram();
    double firmware() const;
    bool airLow() const;
    bool doorOpen() const;
    bool commandAllowed() const { return workingState() == CNC_FREE_RUN; }

    std::shared_ptr<UsbBackend> backend_;
    std::shared_ptr<DriverLog> log_;
    std::unique_ptr<UsbLink> link_;

    mutable std::mutex dataMutex_;  // runtime record, parameters, received flags, feed override
    _CNCRuntimeCoefs runtime_;
    char runtimeMsg_[CNC_RUNTIME_MSG_SIZE] = {};
    int refusedLine_ = -1;  // the line the last error report named as refused (its "ln"), -1 none; data lock
    std::string refusedText_;  // the last error report's text as sent; data lock
    CNCJobEndInfo jobEndInfo_;  // the line and text of the job's end, where its end was decided; data lock
    _CNCMachineParams params_;
    std::uint32_t idWords_[8] = {};
    double feedOverride_ = 1.0;
    ParamTable table_;

    mutable std::shared_mutex callbackMutex_;  // shared while a callback runs
    std::atomic<Tarn_IF*> callback_{nullptr};
    static inline thread_local const Brannok* callbackOf_ = nullptr;  // whose callback this thread runs
    // Whose job this thread starts; its waits watch the controller's silence until the monitor does.
    static inline thread_local const Brannok* starting_ = nullptr;
    SilenceWatch startSilence_;  // the starting thread's alone
    bool startSilent_ = false;   // the start ended for the silence; the starting thread's alone
    std::atomic<bool> airCheck_{true};

    mutable std::mutex workingMutex_;
    std::mutex machiningMutex_;
    int machiningState_ = 0;
    std::atomic<int> exchange_{0};

    // Connection.
    std::mutex openCloseMutex_;  // one open or close of this object at a time
    std::atomic<bool> portOpen_{false};
    std::atomic<bool> closing_{false};
    // The port was closed for a controller found gone: its late removal notice still names it.
    std::atomic<bool> closedForGone_{false};
    mutable std::mutex idMutex_;
    std::string rememberedId_;
    ReceiveLog receiveLog_;
    std::atomic<int> receiveState_{0};  // 0 not running, 1 running, 2 asked to stop
    // The controller's free receive space as far as the driver can count on it. A report is read
    // whenever the reader gets to it, maybe long after the controller made it: its rx counts only
    // for what was sent before a room request whose answer came ahead of it (the controller
    // answers once it has all that), and every byte sent after that request may still be on its way.
    std::mutex programWriteMutex_;                // one program-endpoint write at a time, with its count
    std::atomic<std::uint64_t> programBytes_{0};  // bytes written to the program endpoint since the open
    std::atomic<bool> programLineOpen_{false};    // the last byte written there was no line feed
    struct RoomCount {
        std::deque<std::uint64_t> asked;  // programBytes_ when each unanswered room request went out
        int askedAtReport = 0;            // statusReports_ when the last one went out
        std::uint64_t answeredAt = 0;     // the same for the last one answered
        bool answered = false;
        int free = 0;                     // rx of the last report read after an answer
        std::uint64_t freeAt = 0;         // what that report counts for: answeredAt when it was read
        bool known = false;
    };
    RoomCount room_;  // data lock
    // Bytes of the link whose lines the receive thread has stored and passed on.
    std::atomic<std::uint64_t> bytesHandled_{0};
    std::thread receiveThread_;
    std::thread statusThread_;
    std::mutex refreshMutex_;
    std::thread refreshThread_;
    std::atomic<bool> refreshRunning_{false};

    // The job, its threads, the planner and the script.
    std::mutex programMutex_;
    std::unique_ptr<NcProgram> program_;
    std::mutex jobThreadsMutex_;
    // Held while a part of the program goes out, so that a stop sent by another thread follows it.
    std::mutex wireMutex_;
    std::thread machiningThread_;
    std::thread monitorThread_;  // started and joined by the machining thread alone
    std::thread scriptThread_;
    CBkNURBS* planner_ = nullptr;
    std::FILE* trace_ = nullptr;
    std::string sendBuffer_;
    std::string waitingLine_;
    std::deque<std::string> lineParts_;  // the rest of a line split into what runs before and after its move
    int pendingTool_ = 0;
    bool toolPending_ = false;
    std::atomic<bool> toolChanging_{false};
    std::atomic<bool> scriptRunning_{false};
    // The job last started, for its reports: its start line, and the line and block number the
    // controller named before it (of whatever it ran before; -1 none). The serial goes up last.
    std::atomic<int> jobStartLine_{0};
    std::atomic<int> jobStaleLine_{-1};
    std::atomic<int> jobStaleN_{-1};
    std::atomic<int> jobSerial_{0};
    std::atomic<int> statusReports_{0};  // status lines received, to tell a fresh state from an old one
    // The job's line and block number as the caller has been told them (reportedRuntime).
    struct ReportedJob {
        // At a job's start the controller still names the lines of whatever it ran before: they
        // are no line of this job until it names another.
        bool inJob = false;
        int serial = 0;
        int line = 0, n = 0;
        int staleLine = -1, staleN = -1;
        bool lineMoved = false, nMoved = false;
    };
    std::mutex reportedMutex_;
    ReportedJob reportedJob_;
    // Raised with each status line: a wait for the controller's room wakes when a report names it.
    std::mutex reportMutex_;
    std::condition_variable reportArrived_;
    std::mutex scriptMutex_;
    int savedLine_ = 0;
    double lastProbeValue_ = 0.0;
    _CNCPOS probePosition_;
};

}  // namespace ZyCNCLib
