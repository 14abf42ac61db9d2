#pragma once
// The service tester's main dialog: only a view of its session. One 50 ms timer pass writes
// the log, the status texts and the stall results; every button goes to the session.

#include "session/FirmwareDownload.h"
#include "session/TesterSession.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

namespace Ui {
class TesterDialog;
}

namespace tester {

class TesterDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kPassMs = 50;
    static constexpr int kLogLimit = 5000000;  // characters
    static constexpr int kLogKeep = 100000;

    explicit TesterDialog(TesterSession *session, QWidget *parent = nullptr);
    ~TesterDialog() override;

    // One refresh pass (the timer's work).
    void refreshPass();
    // Times a control's text was written since the dialog was made.
    int controlWrites() const { return m_controlWrites; }
    bool isStallPolling() const { return m_stallPolling; }
    // The stall settings as the fields hold them.
    StallConfig stallConfig() const;
    // Runs the shut-down once: timer stopped, port closed, driver released.
    void shutdown();
    Ui::TesterDialog *ui() const { return m_ui; }

    // Picks a file for the filter ("*.bin2fs"); the default is a file dialog. Tests answer it.
    using FileChooser = std::function<QString(const QString &filter)>;
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // The INI file with the packaging key, and the one with the service access code's hash.
    void setFirmwareKeyFile(const QString &path) { m_keyFile = path; }
    void setAccessCodeFile(const QString &path) { m_accessCodeFile = path; }
    FirmwareDownload *firmware() const { return m_firmware; }

public slots:
    void accept() override;  // Enter does nothing
    void reject() override;  // Esc

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectButtons();
    void showError(int code);
    void showIoAlarm(int io);
    void jog(char axis, int direction);
    void startProgram();
    void runCalibration();
    void readId();
    void writeId();
    void sendCommandLine();
    void loopback();
    void browseNcFile();
    void appendLog(const QString &piece);
    void machineToFile();
    void fileToMachine();
    void runPlannerTest();
    void refreshPortList();
    void pickImage(bool plain);
    void startDownload();
    void showFlushStatus(FlushStatus status, int number);
    bool refuseCloseWhileFlashing();
    void setText(QWidget *control, QString &shown, const QString &text);

    TesterSession *m_session;
    Ui::TesterDialog *m_ui;
    QTimer m_timer;
    bool m_stallPolling = false;
    bool m_shutDown = false;
    int m_controlWrites = 0;
    QString m_shownStatus;
    QString m_shownFirmware;
    QString m_shownPosition;
    QString m_shownLink;
    FirmwareDownload *m_firmware;
    FileChooser m_chooser;
    QString m_keyFile;
    QString m_accessCodeFile;
};

} // namespace tester
