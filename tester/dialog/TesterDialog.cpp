#include "TesterDialog.h"

#include "ui_TesterDialog.h"

#include "MsgBox.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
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

} // namespace

TesterDialog::TesterDialog(TesterSession *session, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_ui(new Ui::TesterDialog)
{
    m_ui->setupUi(this);
    m_ui->commandEdit->setToolTip(QString::fromUtf8(kCommandHelp));
    m_ui->sendButton->setToolTip(QString::fromUtf8(kCommandHelp));
    m_ui->calibrateButton->setToolTip(QString::fromUtf8(kScriptHelp));
    m_ui->jogFeedEdit->setText(QString::asprintf("%.0f", double(m_session->jogFeed())));
    m_ui->jogStepEdit->setText(QString::asprintf("%.0f", double(m_session->jogStep())));
    m_ui->axisCombo->addItems({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("A"),
                               QStringLiteral("B")});
    m_ui->axisCombo->setCurrentIndex(0);
    m_ui->feedSlider->setRange(kSliderMin, kSliderMax);
    m_ui->feedSlider->setTickInterval(1);
    m_ui->feedSlider->setValue(0);
    m_ui->linkLabel->setText(m_session->linkStatus());
    m_shownLink = m_ui->linkLabel->text();

    connectButtons();
    connect(m_session, &TesterSession::errorReported, this, &TesterDialog::showError, Qt::QueuedConnection);
    connect(m_session, &TesterSession::ioAlarm, this, &TesterDialog::showIoAlarm, Qt::QueuedConnection);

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
    shutdown();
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
        const char axis = j.axis;
        connect(j.plus, &QPushButton::clicked, this, [this, axis] { jog(axis, 1); });
        connect(j.minus, &QPushButton::clicked, this, [this, axis] { jog(axis, -1); });
    }
    connect(u.workZeroButton, &QPushButton::clicked, s, &TesterSession::workZero);
    connect(u.machineZeroButton, &QPushButton::clicked, s, &TesterSession::machineZero);
    QPushButton *const tools[] = {u.tool0Button, u.tool1Button, u.tool2Button, u.tool3Button,
                                  u.tool4Button, u.tool5Button, u.tool6Button, u.tool7Button,
                                  u.tool8Button, u.tool9Button, u.tool10Button, u.tool11Button};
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
    connect(u.stallSetButton, &QPushButton::clicked, this, [this] { m_session->writeStallConfig(stallConfig()); });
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

void TesterDialog::setText(QWidget *control, QString &shown, const QString &text)
{
    if (text == shown)
        return;
    shown = text;
    ++m_controlWrites;
    if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
}

void TesterDialog::appendLog(const QString &piece)
{
    QPlainTextEdit *log = m_ui->logEdit;
    QTextDocument *doc = log->document();
    if (doc->characterCount() > kLogLimit) {
        // Setting the kept tail anew is far cheaper than removing millions of characters in place.
        QTextCursor tail(doc);
        tail.movePosition(QTextCursor::End);
        tail.setPosition(doc->characterCount() - 1 - kLogKeep, QTextCursor::KeepAnchor);
        QString kept = tail.selectedText();
        kept.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        log->setPlainText(kept);
    }
    if (piece.isEmpty())
        return;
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
    m_session->errorShown(code);
}

void TesterDialog::showIoAlarm(int io)
{
    MsgBox::warning(this, ioAlarmText(io, false));
    m_session->ioAlarmShown(io);
}

void TesterDialog::jog(char axis, int direction)
{
    if (!m_session->jog(axis, direction, m_ui->jogFeedEdit->text(), m_ui->jogStepEdit->text()))
        MsgBox::warning(this, QStringLiteral("点动速度或步长无效，未发送"));
}

void TesterDialog::startProgram()
{
    if (!m_session->startNc(m_ui->ncPathEdit->text(), m_ui->startLineEdit->text()))
        return;
    const int count = m_session->programLineCount();
    m_ui->progressBar->setRange(0, count);
    m_ui->progressBar->setValue(count);
}

void TesterDialog::runCalibration()
{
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
    values.erase(values.begin(), std::prev(values.end()));
    std::printf("tatal:%d\n", int(values.size()));
    std::fflush(stdout);
}

void TesterDialog::browseNcFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), m_ui->ncPathEdit->text(), QString(), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        m_ui->ncPathEdit->setText(path);
}

void TesterDialog::accept() {}

void TesterDialog::reject()
{
    shutdown();
    QDialog::reject();
}

void TesterDialog::closeEvent(QCloseEvent *event)
{
    shutdown();
    QDialog::closeEvent(event);
}

void TesterDialog::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_timer.stop();
    m_session->shutdown();
}

bool TesterDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const QString text = m_session->browseHistory(key == Qt::Key_Up ? -1 : 1);
            if (!text.isNull())
                m_ui->commandEdit->setText(text);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tester
