// The tidra executable as a host starts it, on the real X server: a second start brings the
// first forward and ends with 0, a broken skin or a fatal start-up error says what went
// wrong and ends non-zero once its message box is answered (by a click through XTest), no
// sound server still gives the window, and no display at all is a clear message on stderr
// and a non-zero end.
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "ui_test_app.h"
#include "x_screen.h"

namespace {

const QString kProgram = QStringLiteral(TIDRA_BINARY_DIR "/bin/tidra");

// Each test gets a fresh fixture, so no settings, logs or processes pass from one to the next.
// SetUp fills a temporary home before anything starts, the test launches one or both processes
// with Environment(), which points them at that home, and then watches them through their X
// windows, stderr, exit code or log. TearDown ends whatever still runs.
class ProgramTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running. TearDown is still called, and finds both
    // processes not running.
    void SetUp() override {
        if (!QFile::exists(kProgram))
            GTEST_SKIP() << kProgram.toStdString() << " is not built";
        Write("global.ini", "[General]\nProfile=Test\nLastAppVersion=1106\n");
        // The file name has to match the Profile value in global.ini above. SavePath is absolute
        // and lies in the temporary home, so nothing is saved among the user's own files.
        Write("profiles/Test.ini", "[Video]\nFPS=15\nBaseWidth=320\nBaseHeight=180\n[Publish]\n"
                                   "SavePath=" +
                                       (home / "save") + "\n");
        QDir().mkpath(QString::fromStdString(home / "save"));
        Write("scenes.xconfig", "scenes : {\n One : { class : Scene sources : { } }\n"
                                " Two : { class : Scene sources : { } }\n}\n");
    }
    // This also runs after a failed ASSERT has left a test early, so a program still waiting at a
    // window does not outlive its test. It is asked to end first and killed only after 10 seconds;
    // the last wait then collects the killed process.
    void TearDown() override {
        for (QProcess* p : {&first, &second})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(5000);
            }
    }

    // Writes a file below the home, making its parent folders and replacing old content. A failed
    // ASSERT_TRUE leaves only this helper: the failure is recorded, but the caller goes on.
    void Write(const std::string& rel, const std::string& text) {
        QString path = QString::fromStdString(home / rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
    }
    // Starts from the environment of the test run, so DISPLAY is passed on, and redirects the home
    // and config paths. The xcb platform is forced because the tests find windows through X; a
    // skin folder set by whoever runs the tests is dropped.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TIDRA_HOME", QString::fromStdString(home.str()));
        env.insert("HOME", QString::fromStdString(home / "user"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home / "config"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("TIDRA_SKIN_DIR");
        return env;
    }
    // DISPLAY is tested first, so without it TestApp(true) is not called and the test can skip.
    bool NeedX() { return std::getenv("DISPLAY") && TestApp(true); }
    // Waits for a mapped window of the process; its rectangle, or an empty one.
    QRect WaitForWindow(QProcess& p, int minWidth, double seconds) {
        QRect found;
        PumpUntil(
            [&] {
                // When several windows are wide enough, the last one listed wins.
                for (const QRect& r : WindowsOfProcess(long(p.processId())))
                    if (r.width() >= minWidth)
                        found = r;
                // The end of the process also stops the wait, so a program that dies at once fails
                // the test without using up the whole time.
                return !found.isNull() || p.state() == QProcess::NotRunning;
            },
            seconds);
        return found;
    }

    // This run's log (the newest in the program's logs folder).
    QString RunLog() const {
        QDir logs(QString::fromStdString(home / "logs"));
        // QDir::Time sorts the newest first. A folder that does not exist yet gives an empty list,
        // and so an empty log, which lets callers poll from the start.
        QStringList files = logs.entryList({"*.log"}, QDir::Files, QDir::Time);
        if (files.isEmpty())
            return {};
        QFile f(logs.filePath(files.first()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Declared before the processes and so destroyed after them: the folder outlasts the programs
    // that use it.
    TempDir home;
    QProcess first, second;
};

TEST_F(ProgramTest, ASecondStartRaisesTheFirstAndEndsWithZero) {
    if (!NeedX())
        GTEST_SKIP() << "needs the X server of scripts/with-services";
    first.setProcessEnvironment(Environment());
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first is up once it shows a window (the login, or the main window without it).
    QRect shown = WaitForWindow(first, 200, 60);
    ASSERT_FALSE(shown.isNull()) << "the first start showed no window: "
                                 << first.readAllStandardError().toStdString();
    Pump(2);
    SaveScreenshot(GrabScreen(), "program-first-start");

    second.setProcessEnvironment(Environment());
    second.start(kProgram, {});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(WindowsOfProcess(long(second.processId())).empty());
    // Gives the first instance a moment to react to the second start before checking that it
    // survived.
    Pump(0.5);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance must stay";
}

// Covers the login window with a magenta one and starts the program again. The login counts as
// raised once the magenta is gone from a sample point inside its rectangle.
TEST_F(ProgramTest, ASecondStartBringsForwardTheWindowTheHostIsAnswering) {
    if (!NeedX())
        GTEST_SKIP() << "needs the X server of scripts/with-services";
    first.setProcessEnvironment(Environment());
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // At its start the program asks for the login; the main window hides meanwhile.
    auto mainShown = [&] {
        for (const QRect& r : WindowsOfProcess(long(first.processId())))
            if (r.width() >= 700)
                return true;
        return false;
    };
    QRect login;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Cleared on each poll, so a login window that has vanished since the last one does
            // not count.
            login = QRect();
            for (const QRect& r : WindowsOfProcess(long(first.processId())))
                if (r.width() >= 200 && r.width() < 700)
                    login = r;
            return !login.isNull() && !mainShown();
        },
        60))
        << "no login window alone: " << first.readAllStandardError().toStdString();

    // Another window covers it, as one the host opened since would.
    QWidget cover;
    // Without a frame the geometry set below is the whole window, with no title bar to shift the
    // coloured area.
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(QColor(255, 0, 255)));
    // Reaches 20 pixels past the login on each side: a login of 400x300 at (100, 100) gets a cover
    // of 440x340 at (80, 80).
    cover.setGeometry(login.adjusted(-20, -20, 20, 20));
    cover.show();
    cover.raise();
    auto covered = [&] {
        // Samples one pixel, at half the width and 10 rows below the login's top edge.
        return GrabScreen(login).pixelColor(login.width() / 2, 10) == QColor(255, 0, 255);
    };
    ASSERT_TRUE(PumpUntil(covered, 5)) << "the cover did not show";

    second.setProcessEnvironment(Environment());
    second.start(kProgram, {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(PumpUntil([&] { return !covered(); }, 10)) << "the login window stayed under";
    SaveScreenshot(GrabScreen(login.adjusted(-40, -40, 40, 40)), "program-raised-login");
    EXPECT_FALSE(mainShown()) << "the main window came back while the login was open";
}

TEST_F(ProgramTest, ABrokenSkinIsNamedAndEndsNonZeroAfterItsMessage) {
    if (!NeedX())
        GTEST_SKIP() << "needs the X server of scripts/with-services";
    // The program directory's own skins, with the main window's file broken.
    QDir source(QStringLiteral(TIDRA_DATA_DIR "/Skins"));
    QString skins = QString::fromStdString(home / "Skins");
    QDir().mkpath(skins);
    for (const QString& name : source.entryList(QDir::Files))
        QFile::copy(source.filePath(name), skins + "/" + name);
    // A copy keeps the permissions of its source, so a read-only main.ui could not be opened for
    // writing. Removing it lets Write create a new file.
    QFile::remove(skins + "/main.ui");
    // The XML stops in the middle of an attribute, so no parser can accept it.
    Write("Skins/main.ui", "<?xml version=\"1.0\"?>\n<ui version=\"4.0\"><widget class=");

    first.setProcessEnvironment(Environment());
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The minimum is 100 here, not 200, since a message box can be narrower than the login.
    QRect box = WaitForWindow(first, 100, 60);
    ASSERT_FALSE(box.isNull()) << "no message box: " << first.readAllStandardError().toStdString();
    Pump(0.5);
    SaveScreenshot(GrabScreen(box), "program-broken-skin");
    // "确定" sits at the box's lower right.
    ASSERT_TRUE(ClickAt(box.right() - 50, box.bottom() - 30));
    ASSERT_TRUE(first.waitForFinished(30000)) << "the program did not end after the message";
    // Checked along with the code because an exit code means something only after a normal exit.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << "it must end, not crash";
    EXPECT_NE(first.exitCode(), 0);
    QString err = QString::fromUtf8(first.readAllStandardError());
    EXPECT_TRUE(err.contains("main.ui")) << err.toStdString();
}

TEST_F(ProgramTest, AFatalErrorShowsItsMessageAndEndsAfterIt) {
    if (!NeedX())
        GTEST_SKIP() << "needs the X server of scripts/with-services";
    // A file where the program's plug-in folder must be made.
    Write("plugin", "not a folder\n");
    first.setProcessEnvironment(Environment());
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QRect box = WaitForWindow(first, 100, 60);
    ASSERT_FALSE(box.isNull()) << "no message box: " << first.readAllStandardError().toStdString();
    Pump(0.5);
    SaveScreenshot(GrabScreen(box), "program-fatal-error");
    // Checked before the click, so a program that shows its message and ends by itself fails here.
    EXPECT_EQ(first.state(), QProcess::Running) << "the message waits for the host";
    ASSERT_TRUE(ClickAt(box.right() - 50, box.bottom() - 30));
    ASSERT_TRUE(first.waitForFinished(30000)) << "the program did not end after the message";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << "it must end, not crash";
    EXPECT_EQ(first.exitCode(), 1);
    QString err = QString::fromUtf8(first.readAllStandardError());
    // The full path must appear in the message, not just the fact that a directory could not be
    // made.
    EXPECT_TRUE(err.contains(
        QString::fromStdString("Couldn't create directory '" + (home / "plugin") + "'")))
        << err.toStdString();
}

// NeedX is not asked, because nothing on the screen is looked at. No click is sent either: the
// program has to end by itself within 30 seconds.
TEST_F(ProgramTest, NoDisplayIsAClearMessageAndANonZeroEnd) {
    ASSERT_NE(TestApp(), nullptr);
    QProcessEnvironment env = Environment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // Environment() forces xcb; taking it out again leaves the program with neither a display nor
    // a chosen platform.
    env.remove("QT_QPA_PLATFORM");
    first.setProcessEnvironment(env);
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(first.exitCode(), 0);
    EXPECT_TRUE(first.readAllStandardError().contains("no display"));
}

TEST_F(ProgramTest, WithoutASoundServerTheWindowStillOpens) {
    if (!NeedX())
        GTEST_SKIP() << "needs the X server of scripts/with-services";
    QProcessEnvironment env = Environment();
    // Names a socket in the temporary home that nothing creates, so connecting fails even where a
    // sound server is running.
    env.insert("PULSE_SERVER", QString::fromStdString("unix:" + (home / "no-sound-server")));
    first.setProcessEnvironment(env);
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QRect shown = WaitForWindow(first, 200, 60);
    ASSERT_FALSE(shown.isNull()) << "no window without a sound server: "
                                 << first.readAllStandardError().toStdString();
    // The preview runs with silence for the desktop sound; nothing is fatal.
    QString log;
    PumpUntil(
        [&] {
            // The log is read again in full on each poll, and the last reading is kept for the
            // check and its failure text below.
            log = RunLog();
            return log.contains("carries silence") || first.state() == QProcess::NotRunning;
        },
        30);
    Pump(1);
    SaveScreenshot(GrabScreen(), "program-no-sound-server");
    EXPECT_TRUE(log.contains("carries silence")) << log.toStdString();
    // Reads the log afresh, so a fatal error written during the extra second after the silence
    // line is caught too.
    EXPECT_FALSE(RunLog().contains("Fatal error")) << RunLog().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

} // namespace
