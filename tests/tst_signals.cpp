// SPDX-License-Identifier: GPL-3.0-or-later
// The program ends on SIGINT, SIGTERM and SIGHUP as it does when the window is closed, and a
// wire log that cannot be written never ends it.
#include "application.h"
#include "main_window.h"
#include "process_signals.h"
#include "pty_peer.h"
#include "run_reports.h"
#include "status_bar.h"
#include "wire_log.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace drova;
using namespace drova::test;

namespace {

// kProcessTimeoutMs bounds each wait on a child process: its start, its end, and its lock file or
// stderr message appearing.
constexpr int kProcessTimeoutMs = 30000;
constexpr int kPeerTimeoutMs = 20000;
// The least wait_ms the logged exchange must show when no reply comes, i.e. the 3 s reply wait of
// a command.
constexpr int kReplyWaitMs = 3000;
// "Achsen anhalten": a command with a reply wait.
constexpr char kWaitingButton[] = "Button2";
// What the waiting button puts on the line. Its strlen, three bytes, is how many bytes the peer
// waits for before acting.
constexpr char kWaitingFrame[] = "@B\r";

// The window on a pseudo-terminal, logged to a file in its own directory.
struct LoggedWindow
{
    // peer is declared before window because the constructor passes peer.path() to the window's
    // environment. Members are destroyed in reverse order, so log goes before window, and both
    // before the temporary directory and the pseudo-terminal.
    PtyPeer peer;
    QTemporaryDir dir;
    std::unique_ptr<TForm1> window;
    std::unique_ptr<WireLog> log;

    // An empty logPath logs to wire.jsonl in this object's own temporary directory. If
    // WireLog::open fails, log stays null, the window runs unlogged and the error text is dropped,
    // so tests check c.log themselves.
    explicit LoggedWindow(const QString &logPath = {})
    {
        WindowEnvironment environment;
        environment.ports.setDevicePath(kFirstPortNumber, peer.path());
        window = std::make_unique<TForm1>(std::move(environment));
        std::string error;
        log = WireLog::open(logPath.isEmpty() ? logFile() : logPath, error);
        if (log)
            attachWireLog(*log, *window);
        window->show();
    }

    QString logFile() const { return dir.filePath(QStringLiteral("wire.jsonl")); }
    void clickWaitingButton()
    {
        QTest::mouseClick(window->findChild<QPushButton *>(kWaitingButton), Qt::LeftButton);
    }
    // Reads the panel's text from the window's child named "StatusBar1".
    QString statusPanel(StatusPanel panel) const
    {
        return window->findChild<StatusBar *>(QStringLiteral("StatusBar1"))
            ->panelText(panelIndex(panel));
    }
};

// The window's program with COM1 on `peer`, logging to `logPath`.
void startLoggedProgram(QProcess &program, const PtyPeer &peer, const QString &logPath)
{
    // Starts the window program as a child process with COM1 mapped to the pseudo-terminal and the
    // wire log pointed at logPath.
    program.start(DROVA_BEFEHLE_PATH,
                  {QStringLiteral("--device"),
                   QStringLiteral("COM1=") + QString::fromStdString(peer.path()),
                   QStringLiteral("--log"),
                   logPath});
}

} // namespace

class TestSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalDuringAWaitEndsAfterIt_data();
    void signalDuringAWaitEndsAfterIt();
    void signalInTheContinuousModeSendsNothingMore();
    void programEndsOnSignal_data();
    void programEndsOnSignal();
    void fifoLogWithoutReaderIsAnnounced();
    void failedLogLeavesTheConsoleRunning();
};

void TestSignals::signalDuringAWaitEndsAfterIt_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestSignals::signalDuringAWaitEndsAfterIt()
{
    QFETCH(int, signalNumber);

    LoggedWindow c;
    QVERIFY(c.log);
    const ProcessSignals processSignals;
    // The lock file exists while the console holds the port. After the signal it must be gone
    // along with the open port.
    QVERIFY(lockFile(c.peer.path()));

    // The controller stays silent; the signal comes once the command is on the line, so the
    // reply wait is in progress.
    std::thread controller([&] {
        // Once the whole frame has arrived, the command is out and the reply wait has begun, so
        // the signal lands during the wait.
        c.peer.receive(std::strlen(kWaitingFrame), kPeerTimeoutMs);
        ::kill(::getpid(), signalNumber);
    });
    // The click is queued with a zero timer so it runs inside exec's event loop. The signal must
    // then make exec return kExitOnSignal.
    QTimer::singleShot(0, c.window.get(), [&] { c.clickWaitingButton(); });
    const int exitCode = QApplication::exec();
    controller.join();

    QCOMPARE(exitCode, kExitOnSignal);
    QCOMPARE(processSignals.received(), signalNumber);
    QCOMPARE(c.window->console().state.portOpen, 0);
    QVERIFY(!lockFile(c.peer.path()));
    // The last record is the interrupted exchange. It has no acknowledgment and a wait of at least
    // kReplyWaitMs, so the wait ran out in full before the program ended.
    const QList<QJsonObject> records = wireLogRecords(c.logFile());
    QVERIFY(!records.isEmpty());
    const QJsonObject &last = records.last();
    QCOMPARE(last["event"].toString(), QStringLiteral("exchange"));
    QCOMPARE(last["command"].toString(), QString::fromLatin1(kWaitingFrame));
    QCOMPARE(last["outcome"].toString(), QStringLiteral("no acknowledgment"));
    QVERIFY(last["wait_ms"].toInt() >= kReplyWaitMs);
}

void TestSignals::signalInTheContinuousModeSendsNothingMore()
{
    LoggedWindow c;
    const ProcessSignals processSignals;
    // CheckBox7 checked, then a click on Button20 once the event loop runs, starts the continuous
    // mode the comment below describes.
    c.window->findChild<QCheckBox *>(QStringLiteral("CheckBox7"))->setChecked(true);

    // The controller stays silent: every tick's vector waits 3 s, and the next tick is due by
    // the time the wait is over.
    std::string firstByte;
    std::thread controller([&] {
        // The signal is sent as soon as the first byte of the first tick's frame arrives.
        firstByte = c.peer.receive(1, kPeerTimeoutMs);
        ::kill(::getpid(), SIGTERM);
    });
    QTimer::singleShot(0, c.window.get(), [&] {
        QTest::mouseClick(c.window->findChild<QPushButton *>(QStringLiteral("Button20")),
                          Qt::LeftButton);
    });
    QCOMPARE(QApplication::exec(), kExitOnSignal);
    controller.join();

    // drain collects whatever else reached the peer. A single carriage return in all of it means
    // only one frame was sent, which matches the single logged exchange.
    const std::string sent = firstByte + c.peer.drain();
    QCOMPARE(std::count(sent.begin(), sent.end(), '\r'), 1);
    const QList<QJsonObject> records = wireLogRecords(c.logFile());
    QCOMPARE(std::count_if(records.begin(),
                           records.end(),
                           [](const QJsonObject &record) {
                               return record["event"].toString() == QStringLiteral("exchange");
                           }),
             1);
}

void TestSignals::programEndsOnSignal_data()
{
    // The same three rows: SIGTERM, SIGINT and SIGHUP.
    signalDuringAWaitEndsAfterIt_data();
}

void TestSignals::programEndsOnSignal()
{
    QFETCH(int, signalNumber);

    PtyPeer peer;
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("wire.jsonl"));
    QProcess program;
    startLoggedProgram(program, peer, logPath);
    QVERIFY(program.waitForStarted(kProcessTimeoutMs));
    // Waiting for the child's lock file means the signal arrives only after the child has opened
    // the port.
    QTRY_VERIFY_WITH_TIMEOUT(lockFile(peer.path()), kProcessTimeoutMs);

    ::kill(static_cast<pid_t>(program.processId()), signalNumber);
    QVERIFY(program.waitForFinished(kProcessTimeoutMs));
    // A normal exit with kExitOnSignal shows the child handled the signal and returned, rather
    // than being killed by it.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), kExitOnSignal);
    QVERIFY(!lockFile(peer.path()));
    QVERIFY(QFileInfo::exists(logPath));
}

void TestSignals::fifoLogWithoutReaderIsAnnounced()
{
    PtyPeer peer;
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("wire.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess program;
    startLoggedProgram(program, peer, fifo);
    QVERIFY(program.waitForStarted(kProcessTimeoutMs));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += program.readAllStandardError()).contains("waiting for a reader"),
        kProcessTimeoutMs);

    // Opening the read end gives the log its reader. The lock file that follows shows the child
    // got past the FIFO and opened the port.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(reader >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(lockFile(peer.path()), kProcessTimeoutMs);
    ::close(reader);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), kExitOnSignal);
}

void TestSignals::failedLogLeavesTheConsoleRunning()
{
    int pipeFds[2] = {-1, -1};
    QCOMPARE(::pipe2(pipeFds, O_CLOEXEC), 0);
    const ProcessSignals processSignals;
    // The log is opened through /proc/self/fd on the pipe's write end, so writes go into the pipe
    // whose read end is closed below.
    LoggedWindow c(QStringLiteral("/proc/self/fd/%1").arg(pipeFds[1]));
    QVERIFY(c.log);
    QSignalSpy failures(c.log.get(), &WireLog::failed);
    // The reader goes: the next write to the log meets EPIPE, and SIGPIPE would end a program
    // that let it.
    ::close(pipeFds[0]);

    // The reply is put on the line before the click, so it is already waiting when the exchange
    // reads.
    const std::string reply = "\x02\r";
    c.peer.send(reply);
    c.clickWaitingButton();
    QCOMPARE(c.peer.receive(std::strlen(kWaitingFrame), kPeerTimeoutMs), kWaitingFrame);
    // failed is emitted once for the first write that fails. The count is still 1 after the second
    // exchange.
    QCOMPARE(failures.size(), 1);
    QCOMPARE(c.statusPanel(kLogFailurePanel), QString::fromLatin1(kLogFailureText));
    // The exchange went on to its end without the log, and so does the next one.
    QCOMPARE(c.statusPanel(StatusPanel::Input), QStringLiteral("2CR"));
    c.peer.send(reply);
    c.clickWaitingButton();
    QCOMPARE(c.peer.receive(std::strlen(kWaitingFrame), kPeerTimeoutMs), kWaitingFrame);
    QCOMPARE(failures.size(), 1);

    // The polling count takes the panel back; the caption keeps the failure in sight.
    c.window->console().state.memoryFull = 1;
    QTRY_VERIFY(c.statusPanel(kLogFailurePanel) != QString::fromLatin1(kLogFailureText));
    QCOMPARE(c.window->windowTitle(), QStringLiteral("DROVA - Datenprotokoll testen - Log aus"));
    ::close(pipeFds[1]);
}

QTEST_MAIN(TestSignals)
#include "tst_signals.moc"
