// The README's road as a new user walks it: `bash tools/run` under an X server of the test's own
// with a window manager, on a fresh home folder, the CAM station's push, the import through the
// NC file dialog by real pointer clicks (XTest), Start, the end message, 100 %, the transcript,
// and a resume after the suite was killed. ZyCNC writes where its widgets are (ZYCNC_WIDGET_MAP);
// every click goes through the X server like a person's. Screenshots go into
// <build>/tests/readme-road/.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr int kSlots = 5;
constexpr int kSlotSize = 12;
constexpr int kResumeBack = 80;
constexpr int kLong = 180000;  // generous: the machine may be busy with other tests

bool waitFor(const std::function<bool()> &done, int ms = kLong)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, 0) ? probe.serverPort() : 0;
}

// A child that ends with the test, also when the test is killed (a timeout): the X server, the
// window manager and the suite never outlive it.
class Child : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

// One visible widget, item-view row or message-box button of the program's widget map.
struct Shown
{
    QString kind, window, name, className, text;
    QRect rect;
    bool enabled = false;
    QPoint centre() const { return rect.center(); }
};

struct WidgetMap
{
    QString modal;
    QList<Shown> shown;

    static WidgetMap read(const QString &file)
    {
        WidgetMap map;
        for (const QString &line : QString::fromUtf8(readAll(file)).split(QLatin1Char('\n'))) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() == 2 && f[0] == QLatin1String("modal"))
                map.modal = f[1];
            if (f.size() != 10)
                continue;
            Shown s;
            s.kind = f[0];
            s.window = f[1];
            s.name = f[2];
            s.className = f[3];
            s.rect = QRect(f[4].toInt(), f[5].toInt(), f[6].toInt(), f[7].toInt());
            s.enabled = f[8] == QLatin1String("1");
            s.text = f[9];
            map.shown << s;
        }
        return map;
    }
    const Shown *find(const std::function<bool(const Shown &)> &match) const
    {
        for (const Shown &s : shown)
            if (match(s))
                return &s;
        return nullptr;
    }
    const Shown *named(const QString &name) const
    {
        return find([&](const Shown &s) { return s.kind == QLatin1String("widget") && s.name == name; });
    }
};

// The test's own X server with a window manager; the pointer and the screenshots go through it.
class XServer
{
public:
    ~XServer()
    {
        if (display_)
            XCloseDisplay(display_);
        for (QProcess *p : {&wm_, &server_})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(5000);
            }
    }
    bool start()
    {
        // The server writes its display number to the descriptor given: its standard output.
        server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(10000))
            return false;
        QByteArray number;
        if (!waitFor([&] {
                server_.waitForReadyRead(100);
                number += server_.readAllStandardOutput();
                return number.contains('\n') || server_.state() == QProcess::NotRunning;
            }, 30000))
            return false;
        name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        display_ = XOpenDisplay(name_.toLatin1().constData());
        int event = 0, error = 0, major = 0, minor = 0;
        if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        wm_.setProcessEnvironment(env);
        wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm_.start(QStringLiteral("openbox"), QStringList());
        return wm_.waitForStarted(10000);
    }
    QString name() const { return name_; }

    void click(const QPoint &at, int clicks = 1)
    {
        XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
        XSync(display_, False);
        // At a hand's pace: the pointer arrives (enter, hover) before the press, the release follows it.
        QThread::msleep(200);
        for (int i = 0; i < clicks; ++i) {
            XTestFakeButtonEvent(display_, 1, True, CurrentTime);
            XSync(display_, False);
            QThread::msleep(clicks > 1 ? 40 : 100);
            XTestFakeButtonEvent(display_, 1, False, CurrentTime);
            XSync(display_, False);
            if (i + 1 < clicks)
                QThread::msleep(60);
        }
    }
    void moveAway()
    {
        XTestFakeMotionEvent(display_, -1, 1279, 1023, CurrentTime);
        XSync(display_, False);
    }

    QImage screenshot() const
    {
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes a;
        XGetWindowAttributes(display_, root, &a);
        XImage *x = XGetImage(display_, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!x)
            return QImage();
        QImage image(a.width, a.height, QImage::Format_RGB32);
        for (int y = 0; y < a.height; ++y)
            for (int xx = 0; xx < a.width; ++xx)
                image.setPixel(xx, y, QRgb(XGetPixel(x, xx, y) | 0xff000000u));
        XDestroyImage(x);
        return image;
    }

private:
    Child server_, wm_;
    QString name_;
    Display *display_ = nullptr;
};

class ReadmeRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source = QStringLiteral(ZY_SOURCE_DIR);
        bin = QDir(source).filePath(QStringLiteral("build/bin"));
        if (QDir(QStringLiteral(ZY_BUILD_DIR)).canonicalPath() != QDir(source + "/build").canonicalPath())
            GTEST_SKIP() << "tools/run builds into the source's build/ folder; this build is elsewhere";
        ASSERT_TRUE(home.isValid());
        shots = QDir(QStringLiteral(ZY_BUILD_DIR "/tests/readme-road")).absolutePath();
        QDir(shots).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(shots));
        ASSERT_TRUE(x.start());
        inboxPort = freePort();
        ASSERT_NE(inboxPort, 0);
        transcript = QStringLiteral("readme-road-%1.txt").arg(QCoreApplication::applicationPid());
        // As on a computer where the suite never ran a simulated machine: no record, resume point or
        // inbox job of it, no run log of this test's transcript.
        for (const QString &old : QDir(path("config/machines")).entryList({"ZYSIM*"}, QDir::Files))
            QFile::remove(path("config/machines/" + old));
        QDir(path("ZyCamNC/crown")).removeRecursively();
        QFile::remove(path("Temp/" + transcript));
    }
    void TearDown() override
    {
        if (HasFailure())
            shot("failure");
        stopSuite();
        QFile::remove(path("Temp/" + transcript));
        if (HasFailure()) {
            std::printf("--- tools/run output ---\n%s\n", readAll(home.filePath("run.out")).right(6000).constData());
            std::printf("--- run log ---\n%s\n", runLog().right(8000).constData());
        }
    }

    QString path(const QString &relative) const { return QDir(bin).filePath(relative); }

    // `bash tools/run`, as the README says, with the settings it names: the simulated machine's
    // speed and transcript, an inbox port of this suite's own.
    void startSuite()
    {
        const QStringList logs = QDir(path("Temp")).entryList({"*.log"}, QDir::Files);
        logsBefore = QSet<QString>(logs.begin(), logs.end());
        QFile::remove(map());
        suite = std::make_unique<Child>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"ZYCNC_SIMULATOR", "ZYCNC_TEST_JOB", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY",
                                 "XDG_CONFIG_HOME", "ZY3D_REGISTRY_DIR", "XAUTHORITY"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", home.path());
        env.insert("DISPLAY", x.name());
        // tools/run configures the build again: with this build's own settings nothing is rebuilt.
        env.insert("ZY_DEBUG_INFO", QStringLiteral(ZY_DEBUG_INFO));
        env.insert("ZY_UNITY", QStringLiteral(ZY_UNITY));
        env.insert("ZY_TEST_OPT", QStringLiteral(ZY_TEST_OPT));
        env.insert("ZY_TEST_SHARDS", QStringLiteral(ZY_TEST_SHARDS));
        env.insert("ZYCNC_SIM_SPEED", "50");
        env.insert("ZYCNC_SIM_TRANSCRIPT", transcript);
        env.insert("ZYCNC_INBOX_PORT", QString::number(inboxPort));
        env.insert("ZYCNC_WIDGET_MAP", map());
        suite->setProcessEnvironment(env);
        suite->setWorkingDirectory(source);
        suite->setProcessChannelMode(QProcess::MergedChannels);
        suite->setStandardOutputFile(home.filePath("run.out"), QIODevice::Append);
        suite->start(QStringLiteral("bash"), {QStringLiteral("tools/run")});
        ASSERT_TRUE(suite->waitForStarted(10000));
        // tools/run builds first (nothing to do when the build is current), then the page opens and
        // reads the controller's parameters: the import button is usable once that is done.
        // A failed build or start ends tools/run: that ends the wait too.
        ASSERT_TRUE(waitFor([&] {
            if (suite->state() == QProcess::NotRunning || suite->waitForFinished(0))
                return true;
            const WidgetMap m = current();
            const Shown *input = m.named("proInput");
            return m.modal.isEmpty() && input && input->enabled;
        }, 900000)) << "the machine page did not become usable";
        ASSERT_NE(suite->state(), QProcess::NotRunning) << "tools/run ended before the machine page was usable";
    }
    void killSuite()
    {
        ASSERT_TRUE(suite);
        ::kill(pid_t(suite->processId()), SIGKILL);
        suite->waitForFinished(10000);
        suite.reset();
    }
    void stopSuite()
    {
        if (!suite)
            return;
        suite->terminate();
        if (!suite->waitForFinished(10000))
            suite->kill();
        suite->waitForFinished(10000);
        suite.reset();
    }

    QString map() const { return home.filePath("widgets.map"); }
    WidgetMap current() const { return WidgetMap::read(map()); }

    void shot(const QString &name)
    {
        const QString file = QDir(shots).filePath(name + ".png");
        x.screenshot().save(file);
        std::printf("screenshot: %s\n", qPrintable(file));
    }

    // Waits for a widget (or row) and clicks it through the X server, once two successive writes of
    // the map agree on where it is: a window the window manager is still placing moves meanwhile.
    void clickOn(const std::function<bool(const Shown &)> &match, const char *what, int clicks = 1)
    {
        Shown target;
        QDateTime seen;
        bool agreed = false;
        ASSERT_TRUE(waitFor([&] {
            const QDateTime written = QFileInfo(map()).lastModified();
            if (!written.isValid() || written == seen)
                return false;
            seen = written;
            const WidgetMap m = current();
            const Shown *s = m.find(match);
            if (!s || !s->enabled) {
                agreed = false;
                target = Shown();
                return false;
            }
            const bool same = target.rect == s->rect;
            target = *s;
            agreed = same;
            return agreed;
        })) << what;
        x.click(target.centre(), clicks);
    }
    void clickNamed(const QString &name)
    {
        clickOn([&](const Shown &s) { return s.kind == "widget" && s.name == name; }, qPrintable(name));
    }

    // A text of the language the suite shows (the program folder's configured one).
    QString uiText(const QString &module, const QString &key) const
    {
        const QByteArray config = readAll(path("app.config"));
        const QRegularExpression lang(QStringLiteral("<language\\s+value=\"([^\"]+)\""));
        const auto m = lang.match(QString::fromUtf8(config));
        const QString id = m.hasMatch() ? m.captured(1) : QStringLiteral("english");
        QSettings file(path("Resource/languages/" + id + ".lang"), QSettings::IniFormat);
        file.setIniCodec("UTF-8");
        const QVariant v = file.value("Zy3D." + module + "/" + key);
        return v.type() == QVariant::StringList ? v.toStringList().join(", ") : v.toString();
    }

    // The README's step 3: the NC file dialog, the job folder, Crown.NC, Open.
    void importCrown(const QString &shotName)
    {
        ASSERT_NO_FATAL_FAILURE(clickNamed("proInput"));
        ASSERT_TRUE(waitFor([&] { return current().modal == "Zy3DFileDialog"; })) << "no file dialog";
        const auto row = [](const QString &text) {
            return [text](const Shown &s) {
                return s.kind == "item" && s.window == "Zy3DFileDialog" && s.className.contains("Table") &&
                       s.text == text;
            };
        };
        // It opens on the inbox folder (or the job's folder, the last one used).
        ASSERT_TRUE(waitFor([&] { return current().find(row("crown")) || current().find(row("Crown.NC")); }))
            << "neither the job folder nor the program in the dialog";
        const auto listed = [&] { return current().find(row("Crown.NC")) != nullptr; };
        // A double-click the program took as two single clicks (a very busy computer) is repeated,
        // as a person would.
        for (int attempt = 0; attempt < 3 && !listed(); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(clickOn(row("crown"), "the crown folder", 2));
            waitFor(listed, 20000);
        }
        ASSERT_TRUE(listed()) << "Crown.NC not listed";
        ASSERT_NO_FATAL_FAILURE(clickOn(row("Crown.NC"), "Crown.NC"));
        ASSERT_TRUE(waitFor([&] {
            const Shown *name = current().find([](const Shown &s) {
                return s.window == "Zy3DFileDialog" && s.className == "QLineEdit" && s.text == "Crown.NC";
            });
            return name != nullptr;
        })) << "the name box does not show Crown.NC";
        shot(shotName);
        const int checksBefore = runLog().count("cycleParseFinished");
        const QString open = uiText("FileDialog", "Open");
        ASSERT_NO_FATAL_FAILURE(clickOn(
            [&](const Shown &s) { return s.window == "Zy3DFileDialog" && s.className == "QPushButton" && s.text == open; },
            "the Open button"));
        // Checked (the run log says when) and shown: the busy overlay is gone, the page names the file
        // and can start it.
        ASSERT_TRUE(waitFor([&] { return runLog().count("cycleParseFinished") > checksBefore; })) << "no file check";
        ASSERT_TRUE(waitFor([&] {
            const WidgetMap m = current();
            const Shown *start = m.named("proStart");
            return m.modal.isEmpty() && start && start->enabled &&
                   !m.find([](const Shown &s) { return s.className == "RunningGifCommon"; }) &&
                   m.find([](const Shown &s) { return s.className == "QLabel" && s.text.endsWith("Crown.NC"); });
        })) << "the page does not show the opened file";
    }

    QByteArray runLog() const
    {
        QByteArray text;
        for (const QString &log : QDir(path("Temp")).entryList({"*.log"}, QDir::Files, QDir::Name))
            if (!logsBefore.contains(log) && QRegularExpression("^\\d{4}-").match(log).hasMatch())
                text += readAll(path("Temp/" + log));
        return text;
    }
    QStringList transcriptLines() const
    {
        QStringList lines;
        for (const QByteArray &line : readAll(path("Temp/" + transcript)).split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            if (text.startsWith("01\t") && text.size() > 3)
                lines << text.mid(3);
        }
        return lines;
    }
    int resumeLine() const
    {
        const QStringList found = QDir(path("config/machines")).entryList({"ZYSIM*.bin"}, QDir::Files);
        if (found.size() != 1)
            return -1;
        const QByteArray bytes = readAll(path("config/machines/" + found.first()));
        if (bytes.size() != kSlots * kSlotSize)
            return -1;
        qint32 newest = 0;
        int line = -1;
        for (int k = 0; k < kSlots; ++k) {
            const uchar *slot = reinterpret_cast<const uchar *>(bytes.constData()) + k * kSlotSize;
            if (qFromLittleEndian<qint32>(slot + 8) == 1 && qFromLittleEndian<qint32>(slot) > newest) {
                newest = qFromLittleEndian<qint32>(slot);
                line = qFromLittleEndian<qint32>(slot + 4);
            }
        }
        return line;
    }
    QString percent() const
    {
        const WidgetMap m = current();
        const Shown *label = m.named("percentLabel");
        return label ? label->text : QString();
    }

    XServer x;
    QTemporaryDir home;
    QString source, bin, shots, transcript;
    quint16 inboxPort = 0;
    std::unique_ptr<Child> suite;
    QSet<QString> logsBefore;
};

TEST_F(ReadmeRoad, TheCrownSampleRunsToItsEndAndResumesAfterAKill)
{
    // 1. bash tools/run
    ASSERT_NO_FATAL_FAILURE(startSuite());
    shot("1-console");
    // The help page, where the language is chosen.
    ASSERT_NO_FATAL_FAILURE(clickNamed("help_bt"));
    ASSERT_TRUE(waitFor([&] { return current().modal == "ZyHelpPage"; }));
    shot("2-help-page");
    ASSERT_NO_FATAL_FAILURE(clickNamed("cancel"));
    ASSERT_TRUE(waitFor([&] { return current().modal.isEmpty(); }));

    // 2. build/bin/ZyCamStation --port P --job crown build/bin/Samples/Crown.NC build/bin/Samples/Crown.ncd
    ASSERT_TRUE(waitFor([&] {
        QProcess station;
        station.setWorkingDirectory(source);
        station.start("build/bin/ZyCamStation", {"--port", QString::number(inboxPort), "--job", "crown",
                                                 "build/bin/Samples/Crown.NC", "build/bin/Samples/Crown.ncd"});
        return station.waitForFinished(30000) && station.exitStatus() == QProcess::NormalExit && station.exitCode() == 0;
    }, 60000));
    ASSERT_TRUE(QFile::exists(path("ZyCamNC/crown/Crown.NC")));

    // 3. The NC file dialog, ZyCamNC/crown, Crown.NC.
    ASSERT_NO_FATAL_FAILURE(importCrown("3-file-dialog"));
    shot("4-loaded");

    // 4. Start: the page tells when the job has ended.
    ASSERT_NO_FATAL_FAILURE(clickNamed("proStart"));
    const QString finished = uiText("Msg", "workFinishedMsg");
    ASSERT_FALSE(finished.isEmpty());
    ASSERT_TRUE(waitFor([&] {
        return current().find([&](const Shown &s) { return s.className == "QLabel" && s.text == finished; });
    })) << "no end message";
    x.moveAway();
    shot("5-end-message");
    EXPECT_EQ(percent().toStdString(), "100.000%") << "at the end message";
    const WidgetMap atEnd = current();
    const Shown *ok = atEnd.find([](const Shown &s) { return s.kind == "boxbutton"; });
    ASSERT_NE(ok, nullptr);
    x.click(ok->centre());
    ASSERT_TRUE(waitFor([&] { return current().modal.isEmpty(); }));
    EXPECT_EQ(percent().toStdString(), "100.000%") << "after the end message";
    shot("6-after-end");

    // The controller got the program's end and, once, the normal end of the job: the sample's M5 and
    // M30 as the planner firmware's codes (G105; G105, G109), the request whose answer tells the
    // driver that the reports after it follow the last lines, then stop-motion (M30, G105, G109)
    // and the closing M30.
    const QStringList lines = transcriptLines();
    const QStringList end = {"G105", "G105", "G109", "{\"fv\":n}", "M30", "G105", "G109", "M30"};
    EXPECT_EQ(lines.mid(lines.size() - end.size()), end) << qPrintable(lines.mid(lines.size() - 12).join(" | "));
    int stops = 0;
    for (int i = 0; i + 2 < lines.size(); ++i)
        stops += lines[i] == "M30" && lines[i + 1] == "G105" && lines[i + 2] == "G109";
    EXPECT_EQ(stops, 1) << "the end sequence more than once: " << qPrintable(lines.mid(lines.size() - 12).join(" | "));
    EXPECT_FALSE(lines.contains("G90 G53 G0 Z0")) << "a normal end has no closing moves";

    // 5. The next day: the suite started again, the file opened and started, the suite killed
    // midway (a power cut); the start after that offers to resume it.
    stopSuite();
    ASSERT_NO_FATAL_FAILURE(startSuite());
    ASSERT_NO_FATAL_FAILURE(importCrown("7-file-dialog-again"));
    ASSERT_NO_FATAL_FAILURE(clickNamed("proStart"));
    ASSERT_TRUE(waitFor([&] { return resumeLine() >= 300; })) << resumeLine();
    shot("8-running");
    ASSERT_NO_FATAL_FAILURE(killSuite());
    const int saved = resumeLine();
    ASSERT_GE(saved, 300);

    ASSERT_NO_FATAL_FAILURE(startSuite());
    ASSERT_NO_FATAL_FAILURE(importCrown("9-file-dialog-after-kill"));
    ASSERT_NO_FATAL_FAILURE(clickNamed("proStart"));
    const QString question = uiText("Msg", "ContinueProcessing");
    ASSERT_TRUE(waitFor([&] {
        return current().find([&](const Shown &s) { return s.className == "QLabel" && s.text.startsWith(question); });
    })) << "no resume question";
    shot("10-resume-question");
    const QString yes = QString::number(int(0x00004000));  // QMessageBox::Yes
    ASSERT_NO_FATAL_FAILURE(clickOn([&](const Shown &s) { return s.kind == "boxbutton" && s.text == yes; }, "Yes"));
    const QByteArray offer = "going to start at line " + QByteArray::number(saved - kResumeBack);
    EXPECT_TRUE(waitFor([&] { return runLog().contains(offer); })) << offer.constData();
    shot("11-resumed");
}

} // namespace
