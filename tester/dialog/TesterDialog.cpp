/*
 * Connects the buttons and fields of the service dialog to a TesterSession and turns the session's
 * results into message boxes. Button clicks either go straight to the session or through a method
 * here that first reads fields or asks for confirmation. In the other direction a timer pulls log
 * text, status and stall results in refreshPass(), while errors and IO alarms arrive as queued
 * signals. Firmware images are loaded and flashed through a FirmwareDownload, and the dialog
 * refuses to close while that is busy. Closing and destruction both end in shutdown(), which stops
 * the timer and the session once.
 */
#include "TesterDialog.h"

#include "ui_TesterDialog.h"

#include "MsgBox.h"
#include "session/AccessCode.h"
#include "session/PlannerTest.h"
#include "settings/ZyFirmwareWgt.h"

#include "foundation/UApplication.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <list>

namespace tester {

namespace {

const char *const kCommandHelp =
    "命令行的文字加上换行原样发送给控制器，不作任何检查：这是维修工具的本意。上下方向键调出历史命令。";
const char *const kScriptHelp =
    "校正：把NC文件框中所选文件的全部内容作为G代码脚本交给驱动运行，不作任何检查：这是维修工具的本意。";

const char *const kSevere = "严重警告！！！";

// Reason shown when fileToMachine() was refused. The first three name the file, the key errors
// list the keys concerned, and Ok gives an empty string.
QString paramsRefusal(const ParamsLoad &load, const QString &file)
{
    switch (load.result) {
    case ParamsLoad::NoFile:
        return QStringLiteral("找不到配置文件，未写入下位机：\n") + file;
    case ParamsLoad::Unreadable:
        return QStringLiteral("无法读取配置文件，未写入下位机：\n") + file;
    case ParamsLoad::NoSection:
        return QStringLiteral("配置文件中没有[CNC_Diamentions]，未写入下位机：\n") + file;
    case ParamsLoad::MissingKeys:
        return QStringLiteral("配置文件缺少以下参数，未写入下位机：\n") + load.keys.join(QStringLiteral(", "));
    case ParamsLoad::BadValues:
        return QStringLiteral("配置文件中以下参数不是数字，未写入下位机：\n") + load.keys.join(QStringLiteral(", "));
    case ParamsLoad::Ok:
        break;
    }
    return QString();
}

} // namespace

TesterDialog::TesterDialog(TesterSession *session, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_ui(new Ui::TesterDialog)
    , m_firmware(new FirmwareDownload(this))
    , m_keyFile(ZyCNC::ZyFlushFirmwareWgt::firmwareKeyFile())
    , m_accessCodeFile(accessCodeFile(RegFilter::storeFolder()))
{
    m_ui->setupUi(this);
    // Stays hidden until refreshPortList() accepts the access code.
    m_ui->binButton->hide();
    m_ui->flushStopButton->setToolTip(QStringLiteral("刷固件一旦开始就会做完，不能中途停止。"));
    connect(m_firmware, &FirmwareDownload::statusChanged, this, &TesterDialog::showFlushStatus);
    m_ui->commandEdit->setToolTip(QString::fromUtf8(kCommandHelp));
    m_ui->sendButton->setToolTip(QString::fromUtf8(kCommandHelp));
    m_ui->calibrateButton->setToolTip(QString::fromUtf8(kScriptHelp));
    m_ui->jogFeedEdit->setText(QString::asprintf("%.0f", double(m_session->jogFeed())));
    m_ui->jogStepEdit->setText(QString::asprintf("%.0f", double(m_session->jogStep())));
    m_ui->axisCombo->addItems({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("A"),
                               QStringLiteral("B")});
    m_ui->axisCombo->setCurrentIndex(0);
    // Set up before connectButtons(), so the initial value does not reach the session's
    // setFeedSlider().
    m_ui->feedSlider->setRange(kSliderMin, kSliderMax);
    m_ui->feedSlider->setTickInterval(1);
    m_ui->feedSlider->setValue(0);
    m_ui->linkLabel->setText(m_session->linkStatus());
    // Records what the label already shows, so the first refreshPass() writes it only if the link
    // has changed.
    m_shownLink = m_ui->linkLabel->text();

    connectButtons();
    // Queued, so that the modal box opens from the event loop and not inside the session code that
    // emits the signal.
    connect(m_session, &TesterSession::errorReported, this, &TesterDialog::showError, Qt::QueuedConnection);
    connect(m_session, &TesterSession::ioAlarm, this, &TesterDialog::showIoAlarm, Qt::QueuedConnection);

    // A key press goes to the widget with the focus first, so eventFilter() has to sit on each
    // child to catch the arrow keys. Widgets created after this point are not covered.
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *w : children)
        w->installEventFilter(this);
    installEventFilter(this);

    m_timer.setInterval(kPassMs);
    connect(&m_timer, &QTimer::timeout, this, &TesterDialog::refreshPass);
    m_timer.start();
}

TesterDialog::~TesterDialog()
{
    // The download ends first because its callbacks from startDownload() use this dialog and the
    // session.
    m_firmware->abort();
    shutdown();
    // Frees only the struct of pointers; the widgets belong to the dialog and go with it.
    delete m_ui;
}

void TesterDialog::connectButtons()
{
    Ui::TesterDialog &u = *m_ui;
    TesterSession *s = m_session;
    connect(u.connectButton, &QPushButton::clicked, s, &TesterSession::toggleConnection);
    connect(u.startButton, &QPushButton::clicked, this, &TesterDialog::startProgram);
    connect(u.stopButton, &QPushButton::clicked, s, &TesterSession::stopNc);
    connect(u.resetButton, &QPushButton::clicked, s, &TesterSession::resetCnc);
    connect(u.calibrateButton, &QPushButton::clicked, this, &TesterDialog::runCalibration);
    connect(u.homeButton, &QPushButton::clicked, s, &TesterSession::homeAll);
    connect(u.browseButton, &QPushButton::clicked, this, &TesterDialog::browseNcFile);
    const struct {
        QPushButton *plus, *minus;
        char axis;
    } jogs[] = {{u.jogXPlusButton, u.jogXMinusButton, 'X'},
                {u.jogYPlusButton, u.jogYMinusButton, 'Y'},
                {u.jogZPlusButton, u.jogZMinusButton, 'Z'},
                {u.jogAPlusButton, u.jogAMinusButton, 'A'},
                {u.jogBPlusButton, u.jogBMinusButton, 'B'}};
    for (const auto &j : jogs) {
        // Copied because j refers to an array that is gone when the button is clicked.
        const char axis = j.axis;
        connect(j.plus, &QPushButton::clicked, this, [this, axis] { jog(axis, 1); });
        connect(j.minus, &QPushButton::clicked, this, [this, axis] { jog(axis, -1); });
    }
    connect(u.workZeroButton, &QPushButton::clicked, s, &TesterSession::workZero);
    connect(u.machineZeroButton, &QPushButton::clicked, s, &TesterSession::machineZero);
    QPushButton *const tools[] = {u.tool0Button, u.tool1Button, u.tool2Button, u.tool3Button,
                                  u.tool4Button, u.tool5Button, u.tool6Button, u.tool7Button,
                                  u.tool8Button, u.tool9Button, u.tool10Button, u.tool11Button};
    // The place in the table is the tool number, 0 to 11, so the order of the buttons above
    // matters.
    for (int t = 0; t < 12; ++t)
        connect(tools[t], &QPushButton::clicked, s, [s, t] { s->changeTool(t); });
    connect(u.releaseToolButton, &QPushButton::clicked, s, &TesterSession::openToolClamp);
    connect(u.clampToolButton, &QPushButton::clicked, s, &TesterSession::closeToolClamp);
    connect(u.cancelHmsButton, &QPushButton::clicked, s, &TesterSession::cancelHms);
    connect(u.motorAlarmButton, &QPushButton::clicked, s, &TesterSession::motorAlarm);
    connect(u.stopSpindleButton, &QPushButton::clicked, s, &TesterSession::stopSpindle);
    connect(u.startSpindleButton, &QPushButton::clicked, this, [this] {
        if (!m_session->startSpindle(m_ui->spindleSpeedEdit->text()))
            MsgBox::warning(this, QStringLiteral("主轴转速无效，未发送"));
    });
    connect(u.ignoreDoorButton, &QPushButton::clicked, s, [s] { s->setDoorIgnored(true); });
    connect(u.enableDoorButton, &QPushButton::clicked, s, [s] { s->setDoorIgnored(false); });
    QPushButton *const scenes[] = {u.scene1Button, u.scene2Button, u.scene3Button, u.scene4Button, u.scene5Button};
    // Scenes count from 1, the table from 0: scene1Button calls runScene(1).
    for (int n = 1; n <= 5; ++n)
        connect(scenes[n - 1], &QPushButton::clicked, s, [s, n] { s->runScene(n); });
    connect(u.readIdButton, &QPushButton::clicked, this, &TesterDialog::readId);
    connect(u.writeIdButton, &QPushButton::clicked, this, &TesterDialog::writeId);
    connect(u.refreshDataButton, &QPushButton::clicked, s, &TesterSession::refreshMachineData);
    connect(u.sendButton, &QPushButton::clicked, this, &TesterDialog::sendCommandLine);
    connect(u.commandEdit, &QLineEdit::returnPressed, this, &TesterDialog::sendCommandLine);
    connect(u.restoreEjButton, &QPushButton::clicked, s, &TesterSession::restoreEj);
    connect(u.cleanButton, &QPushButton::clicked, u.logEdit, &QPlainTextEdit::clear);
    connect(u.loopbackButton, &QPushButton::clicked, this, &TesterDialog::loopback);
    connect(u.machineToFileButton, &QPushButton::clicked, this, &TesterDialog::machineToFile);
    connect(u.fileToMachineButton, &QPushButton::clicked, this, &TesterDialog::fileToMachine);
    connect(u.plannerTestButton, &QPushButton::clicked, this, &TesterDialog::runPlannerTest);
    connect(u.refreshPortsButton, &QPushButton::clicked, this, &TesterDialog::refreshPortList);
    connect(u.bin2fsButton, &QPushButton::clicked, this, [this] { pickImage(false); });
    connect(u.binButton, &QPushButton::clicked, this, [this] { pickImage(true); });
    connect(u.downloadButton, &QPushButton::clicked, this, &TesterDialog::startDownload);
    connect(u.stallSetButton, &QPushButton::clicked, this, [this] { m_session->writeStallConfig(stallConfig()); });
    // Only flips the flag; refreshPass() does the polling, so a second click ends it from the next
    // pass on.
    connect(u.stallRefreshButton, &QPushButton::clicked, this, [this] { m_stallPolling = !m_stallPolling; });
    connect(u.feedSlider, &QSlider::valueChanged, this, [this](int p) {
        m_ui->feedLabel->setText(feedLabelText(p));
        m_session->setFeedSlider(p);
    });
}

StallConfig TesterDialog::stallConfig() const
{
    StallConfig c;
    c.sgt = m_ui->sgtSpin->value();
    c.sedn = m_ui->sednSpin->value();
    c.semax = m_ui->semaxSpin->value();
    c.seup = m_ui->seupSpin->value();
    c.semin = m_ui->seminSpin->value();
    c.seimin = m_ui->seiminCheck->isChecked();
    c.sfilt = m_ui->sfiltCheck->isChecked();
    return c;
}

// Writes a label only when its text differs from the last one written, kept in shown.
// m_controlWrites counts these changes. The comparison is with shown and not with the widget, so a
// label set by other means would keep that text until the next change.
void TesterDialog::setText(QWidget *control, QString &shown, const QString &text)
{
    if (text == shown)
        return;
    shown = text;
    ++m_controlWrites;
    if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
}

// Adds the text at the end as it comes, without a line break of its own, and cuts an overlong log
// first. The log can therefore exceed kLogLimit by the last piece until the next call.
void TesterDialog::appendLog(const QString &piece)
{
    QPlainTextEdit *log = m_ui->logEdit;
    QTextDocument *doc = log->document();
    if (doc->characterCount() > kLogLimit) {
        // Setting the kept tail anew is far cheaper than removing millions of characters in place.
        QTextCursor tail(doc);
        tail.movePosition(QTextCursor::End);
        // characterCount() includes the closing paragraph mark, hence the - 1. With 1001 counted
        // and 100 to keep, the selection runs from 900 to 1000. kLogKeep must not exceed
        // kLogLimit, or the position could turn negative.
        tail.setPosition(doc->characterCount() - 1 - kLogKeep, QTextCursor::KeepAnchor);
        QString kept = tail.selectedText();
        // selectedText() marks line ends with U+2029, which must become line feeds before the text
        // is set again.
        kept.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        log->setPlainText(kept);
    }
    // Checked after the cut, so an overlong log is trimmed even in a pass without new text.
    if (piece.isEmpty())
        return;
    // Inserting through a separate cursor does not replace what the user has selected in the log.
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void TesterDialog::refreshPass()
{
    if (m_shutDown)
        return;
    appendLog(m_session->takePendingLog());
    const TesterSession::StatusTexts t = m_session->refreshStatus(QDateTime::currentMSecsSinceEpoch());
    setText(m_ui->statusLabel, m_shownStatus, t.status);
    setText(m_ui->firmwareLabel, m_shownFirmware, t.firmware);
    setText(m_ui->positionLabel, m_shownPosition, t.position);
    setText(m_ui->linkLabel, m_shownLink, t.link);
    if (m_session->programLineCount() > 0 && m_ui->progressBar->value() != t.progress)
        m_ui->progressBar->setValue(t.progress);
    if (m_stallPolling) {
        // Only the read-only results: the technician's settings and the slider stay as they are.
        const StallStatus st = m_session->pollStallStatus();
        const QString sg = QString::number(st.sgResult);
        const QString cs = QString::number(st.csActual);
        // Setting a line edit drops its selection and moves its cursor, so an unchanged result is
        // left alone.
        if (m_ui->sgResultEdit->text() != sg)
            m_ui->sgResultEdit->setText(sg);
        if (m_ui->csActualEdit->text() != cs)
            m_ui->csActualEdit->setText(cs);
        const std::pair<QCheckBox *, bool> flags[] = {
            {m_ui->S2VSACheck, st.s2vsa},   {m_ui->S2VSBCheck, st.s2vsb},    {m_ui->STEALTHCheck, st.stealth},
            {m_ui->fsactiveCheck, st.fsactive}, {m_ui->stallGuardCheck, st.stallGuard}, {m_ui->otCheck, st.ot},
            {m_ui->otpwCheck, st.otpw},     {m_ui->s2gaCheck, st.s2ga},      {m_ui->s2gbCheck, st.s2gb},
            {m_ui->olaCheck, st.ola},       {m_ui->olbCheck, st.olb},        {m_ui->ststCheck, st.stst}};
        for (const auto &f : flags)
            if (f.first->isChecked() != f.second)
                f.first->setChecked(f.second);
    }
}

void TesterDialog::showError(int code)
{
    MsgBox::warning(this, errorBoxText(code));
    // Told only after the box is closed, so the session knows when the operator has seen the code.
    m_session->errorShown(code);
}

void TesterDialog::showIoAlarm(int io)
{
    MsgBox::warning(this, ioAlarmText(io, false));
    m_session->ioAlarmShown(io);
}

void TesterDialog::jog(char axis, int direction)
{
    // The texts go over unparsed and the session judges them; false means that the speed or the
    // step is invalid.
    if (!m_session->jog(axis, direction, m_ui->jogFeedEdit->text(), m_ui->jogStepEdit->text()))
        MsgBox::warning(this, QStringLiteral("点动速度或步长无效，未发送"));
}

void TesterDialog::startProgram()
{
    if (!m_session->startNc(m_ui->ncPathEdit->text(), m_ui->startLineEdit->text()))
        return;
    const int count = m_session->programLineCount();
    m_ui->progressBar->setRange(0, count);
    // The bar starts full, for 250 lines at 250 of 250, until the next refreshPass() puts in the
    // session's progress.
    m_ui->progressBar->setValue(count);
}

void TesterDialog::runCalibration()
{
    // Takes the same path field as startProgram(), but hands the file over as a script, without a
    // start line.
    switch (m_session->runScriptFile(m_ui->ncPathEdit->text())) {
    case TesterSession::ScriptFile::OpenFailed:
        MsgBox::warning(this, QStringLiteral("打开文件失败，请选择正确的文件。"));
        break;
    case TesterSession::ScriptFile::ReadFailed:
        MsgBox::warning(this, QStringLiteral("读取文件失败，请选择正确的文件。"));
        break;
    case TesterSession::ScriptFile::Ran:
        break;
    }
}

void TesterDialog::readId()
{
    QString hex;
    // The field is overwritten only after a successful read, so a failure keeps the old text.
    if (m_session->readMachineId(hex))
        m_ui->idEdit->setText(hex);
    else
        MsgBox::warning(this, QStringLiteral("读取ID失败\n"));
}

// The suite tells the jigs apart by this id: nothing partial goes out, and only when confirmed.
void TesterDialog::writeId()
{
    const QString hex = m_ui->idEdit->text().trimmed();
    std::uint8_t probe[32];
    // probe only serves the check: 64 digits fill its 32 bytes, and it is then dropped. The
    // session gets the trimmed text itself.
    if (!parseIdHex(hex, probe)) {
        MsgBox::warning(this, QStringLiteral("ID必须是64个十六进制数字，未写入"));
        return;
    }
    if (MsgBox::question(this, QStringLiteral("确定要把这个ID写入控制器吗？\n") + hex) != QMessageBox::Yes)
        return;
    if (m_session->writeMachineId(hex) != TesterSession::IdWrite::Written)
        MsgBox::warning(this, QStringLiteral("写入ID失败\n"));
}

void TesterDialog::sendCommandLine()
{
    if (!m_session->sendCommandLine(m_ui->commandEdit->text()))
        MsgBox::warning(this, QStringLiteral("命令太长，未发送"));
}

void TesterDialog::loopback()
{
    std::list<int> values;
    for (int i = 0; i < 10; ++i)
        values.push_back(i);
    std::printf("tatal:%d\n", int(values.size()));
    // Erases up to but not including the last element, so the two counts printed are 10 and 1.
    // Neither the session nor the controller takes part.
    values.erase(values.begin(), std::prev(values.end()));
    std::printf("tatal:%d\n", int(values.size()));
    std::fflush(stdout);
}

void TesterDialog::browseNcFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), m_ui->ncPathEdit->text(), QString(), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    // A cancelled dialog gives an empty path and leaves the field alone.
    if (!path.isEmpty())
        m_ui->ncPathEdit->setText(path);
}

void TesterDialog::machineToFile()
{
    // Cancel is the default button, so a plain Enter does not overwrite the file.
    if (MsgBox::warning(this,
                        QStringLiteral("确定要用下位机内容覆盖配置文件？\n这将导致配置文件被更新！"),
                        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    switch (m_session->machineToFile()) {
    case TesterSession::ParamsSave::Saved:
        MsgBox::information(this, QStringLiteral("更新完成"));
        break;
    case TesterSession::ParamsSave::ReadFailed:
        MsgBox::information(this, QStringLiteral("更新失败"));
        break;
    case TesterSession::ParamsSave::WriteFailed:
        MsgBox::information(this, QStringLiteral("更新失败\n无法写入配置文件：") + m_session->paramsFile());
        break;
    }
}

void TesterDialog::fileToMachine()
{
    if (MsgBox::warning(this,
                        QStringLiteral("确定要用配置文件的内容覆盖下位机的内容？\n这将导致标定数据丢失！"),
                        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    if (MsgBox::warning(this, QStringLiteral("点击确定，你会后悔的！"), QMessageBox::Ok | QMessageBox::Cancel,
                        QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // Reached only after both questions were answered with Ok. A refusal carries its reason in
    // w.load, which paramsRefusal() puts into words.
    const TesterSession::ParamsWrite w = m_session->fileToMachine();
    switch (w.result) {
    case TesterSession::ParamsWrite::Written:
        MsgBox::information(this, QStringLiteral("覆盖完成"));
        break;
    case TesterSession::ParamsWrite::Refused:
        MsgBox::warning(this, paramsRefusal(w.load, m_session->paramsFile()));
        break;
    case TesterSession::ParamsWrite::WriteFailed:
        MsgBox::information(this, QStringLiteral("覆盖失败"));
        break;
    }
}

// Runs on the GUI thread as a developer expects of this test: the dialog waits until it ends.
void TesterDialog::runPlannerTest()
{
    m_ui->plannerTestButton->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The qualifier is needed, as the member of the same name would otherwise hide the function.
    const PlannerTestRun run = tester::runPlannerTest(m_ui->ncPathEdit->text(), m_session->dataFolder());
    // Restored before the results are handled, so the message boxes appear with the normal cursor.
    QGuiApplication::restoreOverrideCursor();
    m_ui->plannerTestButton->setEnabled(true);
    switch (run.result) {
    case PlannerTestRun::Ran:
        break;
    case PlannerTestRun::OpenFailed:
        MsgBox::warning(this, QStringLiteral("打开文件失败，请选择正确的文件。"));
        break;
    case PlannerTestRun::ReadFailed:
        MsgBox::warning(this, QStringLiteral("读取文件失败，请选择正确的文件。"));
        break;
    case PlannerTestRun::NoPlanner:
        MsgBox::warning(this, QStringLiteral("无法创建轨迹规划器。"));
        break;
    case PlannerTestRun::TraceFailed:
        MsgBox::warning(this, QStringLiteral("无法创建轨迹文件：\n") + run.failedFile);
        break;
    case PlannerTestRun::QueueStuck:
        MsgBox::warning(this, QStringLiteral("轨迹规划器的队列一直是满的，测试已中止（第 %1 行）。").arg(run.linesFed + 1));
        break;
    }
}

void TesterDialog::refreshPortList()
{
    // The masked code field unlocks the plain-image page; the code itself is never kept or shown.
    const QString code = m_ui->accessCodeEdit->text();
    m_ui->accessCodeEdit->clear();
    // A right code shows the button and leaves the port list alone. A wrong one falls through to
    // the listing, just like an empty field.
    if (!code.isEmpty() && verifyAccessCode(code, storedAccessCodeHash(m_accessCodeFile))) {
        m_ui->binButton->show();
        return;
    }
    QComboBox *ports = m_ui->portCombo;
    ports->clear();
    ports->addItems(FirmwareDownload::portList());
    ports->setCurrentIndex(0);
}

void TesterDialog::pickImage(bool plain)
{
    const QString filter = plain ? QStringLiteral("Describe Files (*.bin);;All Files (*)")
                                 : QStringLiteral("Describe Files (*.bin2fs);;All Files (*)");
    // m_chooser, when set, takes the place of the file dialog.
    const QString path = m_chooser ? m_chooser(filter)
                                   : QFileDialog::getOpenFileName(this, QString(), m_ui->firmwarePathEdit->text(),
                                                                  filter, nullptr, QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        m_ui->firmwarePathEdit->setText(path);
    // A cancelled dialog ends here too, with the same message. loadImage() is not called then.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        MsgBox::warning(this, QStringLiteral("文件路径错误\n"));
        return;
    }
    // The key is read only for a plain image, which is encrypted on loading; a .bin2fs goes in
    // with an empty key.
    switch (m_firmware->loadImage(path, plain, plain ? ZyCNC::readFirmwareKey(m_keyFile) : QByteArray())) {
    case FirmwareDownload::Load::Ok:
        m_ui->imageShaLabel->setText(QStringLiteral("SHA-256: ") + m_firmware->imageSha256());
        appendLog(QStringLiteral("固件 %1，%2 字节，SHA-256: %3\n")
                      .arg(path)
                      .arg(m_firmware->imageLength())
                      .arg(m_firmware->imageSha256()));
        break;
    case FirmwareDownload::Load::Busy:
        MsgBox::warning(this, QStringLiteral("当前正在刷固件。"));
        break;
    case FirmwareDownload::Load::NotAFile:
        MsgBox::warning(this, QStringLiteral("文件路径错误\n"));
        break;
    case FirmwareDownload::Load::Empty:
    case FirmwareDownload::Load::TooLarge:
        MsgBox::warning(this, QStringLiteral("固件文件为空或太大，未载入。"));
        break;
    case FirmwareDownload::Load::NoKey:
        MsgBox::warning(this, QStringLiteral("没有设置固件加密密钥，无法加密。"));
        break;
    case FirmwareDownload::Load::ReadFailed:
        MsgBox::warning(this, QStringLiteral("读取固件文件失败。"));
        break;
    case FirmwareDownload::Load::WriteFailed:
        // The encrypted copy lies beside the source: fw.bin becomes fw.bin2fs.
        MsgBox::warning(this, QStringLiteral("无法写入加密后的固件文件：\n") + path + QStringLiteral("2fs"));
        break;
    }
}

void TesterDialog::startDownload()
{
    FirmwareDownload::Controller controller;
    // Asked through callbacks, so FirmwareDownload needs to know nothing of the session.
    controller.isConnected = [this] { return m_session->isPortOpen(); };
    controller.requestBootLoader = [this] { return m_session->requestBootLoader(); };
    // Shows the hash for comparison with the one that pickImage() put into the label and the log,
    // before flashing starts. Cancel is the default.
    auto confirm = [this](const QString &sha) {
        return MsgBox::question(this, QStringLiteral("固件SHA-256：\n%1\n确定要刷入这个固件吗？").arg(sha),
                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
    };
    switch (m_firmware->start(m_ui->portCombo->currentText(), controller, confirm)) {
    case FirmwareDownload::Start::Started:
    case FirmwareDownload::Start::Declined:
        break;
    case FirmwareDownload::Start::NoImage:
        MsgBox::warning(this, QStringLiteral("请先选择一个文件做为固件源。"));
        break;
    case FirmwareDownload::Start::Busy:
        MsgBox::warning(this, QStringLiteral("当前正在刷固件。"));
        break;
    case FirmwareDownload::Start::NoPort:
        MsgBox::warning(this, QStringLiteral("请刷新列表。"));
        break;
    case FirmwareDownload::Start::NotBootLoaderPort:
        MsgBox::warning(this, QStringLiteral("所选端口不是控制器的BOOTLOADER端口，请刷新列表。"));
        break;
    case FirmwareDownload::Start::NotConnected:
        MsgBox::warning(this, QStringLiteral("当前没有连接到CNC，请先点击左上角的“连/断CNC”，确认能连接后，再重试。\n"
                                             "或者选择其他的刷固件方式。"));
        break;
    case FirmwareDownload::Start::BootRefused:
        MsgBox::warning(this, QStringLiteral("启动BOOTLOADER失败，请确认机器不处于加工状态。\n"));
        break;
    }
}

// number depends on the status: with Waiting it is the full length of the bar, with Downloading
// the amount done. Waiting with 2000 and then Downloading with 500 shows a quarter; for other
// states it is ignored.
void TesterDialog::showFlushStatus(FlushStatus status, int number)
{
    const QString text = flushStatusText(status);
    if (!text.isEmpty())
        m_ui->flushStatusLabel->setText(text);
    if (status == Waiting) {
        m_ui->flushProgress->setRange(0, number);
        m_ui->flushProgress->setValue(0);
    } else if (status == Downloading) {
        m_ui->flushProgress->setValue(number);
    }
}

// Shared by reject() and closeEvent(); true means that the user has been told and the dialog must
// stay open.
bool TesterDialog::refuseCloseWhileFlashing()
{
    if (!m_firmware->isBusy())
        return false;
    MsgBox::warning(this, QStringLiteral("当前正在刷固件，完成后才能关闭。"));
    return true;
}

// Does nothing, so accept() cannot close the dialog past the flashing check and shutdown().
void TesterDialog::accept() {}

// Escape comes in here without a close event, hence the same check as in closeEvent().
void TesterDialog::reject()
{
    if (refuseCloseWhileFlashing())
        return;
    shutdown();
    QDialog::reject();
}

void TesterDialog::closeEvent(QCloseEvent *event)
{
    if (refuseCloseWhileFlashing()) {
        event->ignore();
        return;
    }
    shutdown();
    // The base class calls reject() for a visible dialog, so the check and shutdown() run a second
    // time; shutdown() allows for that.
    QDialog::closeEvent(event);
}

void TesterDialog::shutdown()
{
    if (m_shutDown)
        return;
    // Set before the session is shut down, so that a repeated call from reject(), closeEvent() or
    // the destructor returns at once and refreshPass() does no more work.
    m_shutDown = true;
    m_timer.stop();
    m_session->shutdown();
}

bool TesterDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Taken from whichever widget has the focus, spin boxes, lists and the slider included:
        // these do not see Up and Down.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const QString text = m_session->browseHistory(key == Qt::Key_Up ? -1 : 1);
            // Null means that there is nothing to show and keeps the field; an empty text that is
            // not null clears it.
            if (!text.isNull())
                m_ui->commandEdit->setText(text);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tester
