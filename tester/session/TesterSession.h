#pragma once
// The service tester's session: owns the driver object, is its callback, keeps the log, the
// runtime copy and the link state under two locks, and carries out every tester command. It
// uses QtCore only; the dialog shows what it holds and forwards the buttons to it.

#include "MachineParamsFile.h"
#include "TesterTexts.h"

#include "Tarn/CTarn.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

namespace tester {

class TesterSession : public QObject, public Tarn_IF, public ZyCNCLib::PortEventSink
{
    Q_OBJECT

public:
    // probeFile: where probe results are appended (ProbeResult.txt of the program folder).
    explicit TesterSession(const QString &probeFile, QObject *parent = nullptr);
    ~TesterSession() override;

    // Closes the port, leaves the driver library and releases the driver; once only.
    void shutdown();
    bool isShutDown() const { return !m_driver; }

    // Connection.
    void linkCnc();
    void toggleConnection();
    bool isPortOpen() const;
    QString rememberedId() const { return m_rememberedId; }
    QString rememberedLink() const { return m_rememberedLink; }

    // What one refresh pass shows.
    struct StatusTexts {
        QString status;
        QString firmware;
        QString position;
        QString link;
        int progress = 0;
    };
    StatusTexts refreshStatus(qint64 nowMs);
    QString takePendingLog();
    _CNCRuntimeCoefs runtime() const;  // erMsg points to nothing in the copy
    QString linkStatus() const;
    int runtimeReports() const { return m_runtimeReports.load(); }
    int programLineCount() const { return m_lineCount; }

    // Commands. Those returning bool say false when a value was refused before anything was sent.
    bool startNc(const QString &path, const QString &startLine);
    void stopNc();
    void resetCnc();
    enum class ScriptFile { Ran, OpenFailed, ReadFailed };
    ScriptFile runScriptFile(const QString &path);
    void homeAll();
    bool jog(char axis, int direction, const QString &feed, const QString &step);
    void workZero();
    void machineZero();
    void changeTool(int tool);
    void openToolClamp();
    void closeToolClamp();
    void cancelHms();
    void motorAlarm();
    void stopSpindle();
    bool startSpindle(const QString &speed);
    void setDoorIgnored(bool ignored);
    void restoreEj();
    void runScene(int button);  // button 1..5 runs scene 0..4
    bool readMachineId(QString &hex);
    enum class IdWrite { Written, BadText, Failed };
    IdWrite writeMachineId(const QString &hex);
    bool refreshMachineData();
    const _CNCMachineParams &machineParams() const { return m_params; }

    // The folder of the machine parameter file (ZyCNC_Config.ini) and the planner traces.
    void setDataFolder(const QString &folder) { m_dataFolder = folder; }
    QString dataFolder() const { return m_dataFolder; }
    QString paramsFile() const;
    enum class ParamsSave { Saved, ReadFailed, WriteFailed };
    // Reads the controller's parameters; only when that worked they are written to the file.
    ParamsSave machineToFile();
    struct ParamsWrite {
        enum Result { Written, Refused, WriteFailed };
        Result result = Written;
        ParamsLoad load;  // why the file was refused
    };
    // Loads the file and writes the controller; a file with anything missing or not a number is
    // refused whole and nothing goes out.
    ParamsWrite fileToMachine();
    // Asks the controller to restart into its boot loader; false when the driver refused it.
    bool requestBootLoader();
    bool sendCommandLine(const QString &text);
    QString browseHistory(int step) { return m_history.browse(step); }
    const CommandHistory &history() const { return m_history; }
    void setFeedSlider(int position);
    void writeStallConfig(const StallConfig &config);
    // Sends the DRV_STATUS queries and decodes the answers of the previous poll.
    StallStatus pollStallStatus();

    // The dialog calls these once it has shown a box, so that the next report of the same
    // alarm shows one again.
    void errorShown(int code);
    void ioAlarmShown(int io);

    float jogFeed() const { return m_jogFeed; }
    float jogStep() const { return m_jogStep; }

    // Tarn_IF, on driver threads.
    void onMessage(const char *line, int length) override;
    void onRuntime(_CNCRuntimeCoefs *snapshot) override;
    void onError(CNCError code) override;
    void onProbeResult(const CNCPrbResult *result) override;
    void onConnectionChanged(bool connected) override;
    void onIoChanged(int io, bool ok) override;
    // PortEventSink, on the driver's hot-plug thread.
    void onDeviceChange(unsigned long long event, const CNCDeviceBroadcast *header) override;

signals:
    // All emitted from driver threads; connect them queued.
    void logPending();
    void runtimeUpdated();
    void errorReported(int code);
    void ioAlarm(int io);
    void probeWritten(const QByteArray &line);
    void connectionChanged(bool connected);
    void devicePosted(qulonglong event, const QByteArray &header);

private:
    void handleDevice(qulonglong event, const QByteArray &header);
    void openRemembered(const QString &id);
    void setLinkStatus(const QString &text);
    bool send(const QByteArray &line);
    bool send(const char *line) { return send(QByteArray(line)); }

    std::unique_ptr<ZyCNCLib::CTarn> m_driver;
    const QString m_probeFile;

    mutable QMutex m_logMutex;  // m_pendingLog, m_linkStatus
    QString m_pendingLog;
    QString m_linkStatus;

    mutable QMutex m_runtimeMutex;  // m_runtime
    _CNCRuntimeCoefs m_runtime;
    char m_runtimeMessage[CNC_RUNTIME_MSG_SIZE] = {};
    std::atomic<int> m_runtimeReports{0};

    QMutex m_alarmMutex;  // alarms queued or on screen
    QSet<int> m_errorsOpen;
    QSet<int> m_iosOpen;
    QMutex m_probeMutex;

    // GUI thread only.
    QString m_rememberedId;
    QString m_rememberedLink;
    _CNCMachineParams m_params;
    QString m_dataFolder;
    int m_lineCount = 0;
    float m_jogFeed = 3000.0f;
    float m_jogStep = 10.0f;
    CommandHistory m_history;
    RateMeter m_rates;
};

} // namespace tester
