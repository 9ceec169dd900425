// SPDX-License-Identifier: GPL-3.0-or-later
// The wire log: every byte on the line and every exchange's end, as JSON lines.
#include "console.h"
#include "qt_text.h"
#include "recording_window.h"
#include "scripted_device.h"
#include "wire_log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

// Upper bound for the FIFO test's wait until the opening thread reports that it waits for a
// reader; QTRY polls until then and fails after it.
constexpr int kPipeTimeoutMs = 10000;
// Room for one read from a pipe: each test writes one short record before reading, so a single
// read takes it whole.
constexpr std::size_t kLineRoom = 4096;

// A pipe whose writing end is named by a path, as `--log >(jq .)` names one.
class Pipe
{
public:
    // Both ends are close-on-exec. m_fds keeps -1 for both ends until pipe2 fills them.
    Pipe() { QVERIFY(::pipe2(m_fds, O_CLOEXEC) == 0); }
    ~Pipe()
    {
        // The reader goes through closeReader so that an end already closed by a test is not
        // closed twice.
        closeReader();
        ::close(m_fds[1]);
    }
    // The write end reopened by name through procfs, so WireLog::open gets a path to a pipe, like
    // the path a shell's process substitution hands over.
    QString writerPath() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fds[1]); }
    // One read of at most kLineRoom bytes: it blocks until bytes are there and returns what came
    // in. At end of file or on an error it returns an empty array.
    QByteArray read()
    {
        char buffer[kLineRoom];
        const ssize_t got = ::read(m_fds[0], buffer, sizeof buffer);
        return got > 0 ? QByteArray(buffer, got) : QByteArray();
    }
    // Setting -1 makes a second call a no-op. With no reader left, writes to the other end fail
    // with EPIPE, because initTestCase ignores SIGPIPE.
    void closeReader()
    {
        if (m_fds[0] >= 0)
            ::close(m_fds[0]);
        m_fds[0] = -1;
    }

private:
    // Index 0 is the read end and index 1 the write end, in the order pipe2 fills them.
    int m_fds[2] = {-1, -1};
};

// A console on a scripted device, with a wire log whose records go into a vector. Members are
// built in declaration order: the clock comes before the device and console that take it, and
// lines before log, whose sink pushes into lines through this.
struct LoggedConsole
{
    FakeClock clock;
    ScriptedDevice device{clock};
    RecordingWindow window;
    Console console{window, device, clock};
    std::vector<std::string> lines;
    // The second function is the log's clock. It gives the same time string for every record, so
    // tests can compare the time field exactly.
    WireLog log{[this](const std::string &line) { lines.push_back(line); },
                [] {
                    return "2026-01-02T03:04:05.678Z"s;
                }};

    // The port is opened before the log is attached, and lineEvents expects exactly one line after
    // a call. So constructing this object leaves lines empty.
    LoggedConsole()
    {
        console.setDevicePath(1, "/dev/fake");
        console.OpenPort();
        log.attach(console);
    }

    // Parses record i as a JSON object. lines.at throws when i is past the end. Text that is not
    // JSON gives a warning and an empty object, so the caller's compares fail with the raw line in
    // the output.
    QJsonObject line(std::size_t i) const
    {
        QJsonParseError error{};
        const QJsonDocument doc
            = QJsonDocument::fromJson(QByteArray::fromStdString(lines.at(i)), &error);
        if (error.error != QJsonParseError::NoError)
            qWarning("not JSON: %s", lines.at(i).c_str());
        return doc.object();
    }
};

} // namespace

using LogCall = std::function<void(WireLog &)>;
// These types are QTest data columns or QFETCH targets, which needs them registered as metatypes.
Q_DECLARE_METATYPE(drova::ReplyEnd)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(LogCall)

class TestWireLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exchangeIsLoggedWhole();
    void outcomes_data();
    void outcomes();
    void classification_data();
    void classification();
    void lineEvents_data();
    void lineEvents();
    void textIsEscapedJson();
    void fileIsAppendedTo();
    void unopenableFileIsAnError();
    void fullDeviceFailsOnce();
    void pipeWhoseReaderGoesAway();
    void fifoIsWaitedForWithANote();
};

void TestWireLog::initTestCase()
{
    // A write to a pipe without a reader fails with EPIPE, as in the console, instead of ending
    // the test (Qt Test's own handler is in place by now).
    std::signal(SIGPIPE, SIG_IGN);
}

// The device sends "A\x03" at 40 ms and "\r" at 60 ms. That gives one out record, one in record
// per arrival, and then the exchange record.
void TestWireLog::exchangeIsLoggedWhole()
{
    LoggedConsole c;
    c.device.arrive(40, "A\x03"s);
    c.device.arrive(60, "\r"s);
    c.console.SendCommand("@X", Terminator::Cr);
    c.console.AwaitAcknowledgment();

    // Four lines: "@X\r" out, "A\x03" in, "\r" in, and the exchange.
    QCOMPARE(c.lines.size(), std::size_t{4});
    const QJsonObject out = c.line(0);
    QCOMPARE(out["time"].toString(), QStringLiteral("2026-01-02T03:04:05.678Z"));
    QCOMPARE(out["direction"].toString(), QStringLiteral("out"));
    // The hex is "@X" plus the CR that Terminator::Cr appends: 0x40 0x58 0x0d.
    QCOMPARE(out["hex"].toString(), QStringLiteral("40 58 0d"));
    QCOMPARE(out["text"].toString(), QStringLiteral("@X\r"));
    QCOMPARE(c.line(1)["hex"].toString(), QStringLiteral("41 03"));
    QCOMPARE(c.line(2)["direction"].toString(), QStringLiteral("in"));
    const QJsonObject exchange = c.line(3);
    QCOMPARE(exchange["command"].toString(), QStringLiteral("@X\r"));
    QCOMPARE(exchange["reply"].toString(), QStringLiteral("A\x03\r"));
    // "A" is no answer to the status query.
    QCOMPARE(exchange["outcome"].toString(), QStringLiteral("wrong reply"));
    QCOMPARE(exchange["ended_by"].toString(), QStringLiteral("cr"));
    // wait_ms is the arrival time of the CR that ended the reply (60), not that of the first byte
    // (40).
    QCOMPARE(exchange["wait_ms"].toInt(), 60);
}

// Each row runs one "#S200" exchange under given conditions and names both the outcome in the log
// and what the window shows.
void TestWireLog::outcomes_data()
{
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("memoryFull");
    QTest::addColumn<bool>("deviceFails");
    QTest::addColumn<QString>("outcome");
    // What status panel 3 shows after the wait: the log agrees with the window.
    QTest::addColumn<std::string>("shown");

    QTest::newRow("silence") << ""s << true << false << false << QStringLiteral("no acknowledgment")
                             << "keine Quittierung"s;
    QTest::newRow("answer without CR")
        << "ok"s << true << false << false << QStringLiteral("no CR") << "ok"s;
    QTest::newRow("refused") << "ERR\r"s << true << false << false << QStringLiteral("refused")
                             << "ERRCR"s;
    // A 400-byte reply is cut to 255 bytes, the reply cap, and the panel shows the 255 that were
    // kept.
    QTest::newRow("reply cap") << std::string(400, 'z') << true << false << false
                               << QStringLiteral("cut at the reply cap") << std::string(255, 'z');
    QTest::newRow("port closed") << ""s << false << false << false << QStringLiteral("port closed")
                                 << "nicht gesendet"s;
    // When the memory is full and the device stays silent, the panel stays empty instead of
    // showing the no-acknowledgment text.
    QTest::newRow("silence while the memory is full")
        << ""s << true << true << false << QStringLiteral("memory full") << ""s;
    QTest::newRow("memory empties, no CR")
        << "\x02"s << true << true << false << QStringLiteral("no CR") << "2"s;
    // The memory's byte empties the memory, and is no acknowledgment of the setting.
    QTest::newRow("memory empties")
        << "\x02\r"s << true << true << false << QStringLiteral("wrong reply") << "2CR"s;
    QTest::newRow("device failed")
        << ""s << true << false << true << QStringLiteral("device failed") << "keine Quittierung"s;
}

// The command is framed with Terminator::Eof, which appends 0x01. That is why the logged command
// is "#S200\x01".
void TestWireLog::outcomes()
{
    QFETCH(std::string, reply);
    QFETCH(bool, portOpen);
    QFETCH(bool, memoryFull);
    QFETCH(bool, deviceFails);
    QFETCH(QString, outcome);
    QFETCH(std::string, shown);

    LoggedConsole c;
    if (!portOpen)
        c.console.ClosePort();
    // The memory flag is set in the console's state directly, before the send, so the exchange
    // sees it when classifying the reply.
    c.console.state.memoryFull = memoryFull ? 1 : 0;
    c.device.failed = deviceFails;
    c.device.queue(reply);
    c.console.SendCommand("#S200", Terminator::Eof);
    c.console.AwaitAcknowledgment();

    // The exchange record is the last line, because the byte records of the exchange are written
    // before it.
    const QJsonObject last = c.line(c.lines.size() - 1);
    QCOMPARE(last["event"].toString(), QStringLiteral("exchange"));
    QCOMPARE(last["command"].toString(), QStringLiteral("#S200\x01"));
    QCOMPARE(last["outcome"].toString(), outcome);
    QCOMPARE(c.window.panels[StatusPanel::Input], shown);
}

// Rows for exchangeOutcome alone: it takes the sent frame, the reply bytes, how the reply ended
// and the memory flag. The frame's terminator (CR or 0x01) does not change the answer for a query
// ("status answered by EOF frame").
void TestWireLog::classification_data()
{
    QTest::addColumn<std::string>("frame");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<ReplyEnd>("end");
    QTest::addColumn<bool>("memoryFull");
    QTest::addColumn<QString>("outcome");

    const auto cr = ReplyEnd::CarriageReturn;
    QTest::newRow("OK") << "#S200\x01"s
                        << "OK\r"s << cr << false << "acknowledged";
    QTest::newRow("ERR") << "L1,x4\x01"s
                         << "ERR\r"s << cr << false << "refused";
    QTest::newRow("ERR, memory full") << "L1,x4\r"s
                                      << "ERR\x03\r"s << cr << true << "refused";
    // An ERR after a leading memory byte (0x02) or after garbage bytes is still classed as
    // refused.
    QTest::newRow("ERR after an empty report") << "L1,x4\r"s
                                               << "\x02"
                                                  "ERR\r"s
                                               << cr << false << "refused";
    QTest::newRow("ERR after garbage") << "$Hx\x01"s
                                       << "\x00\x9c\x80"
                                          "ERR\r"s
                                       << cr << false << "refused";
    QTest::newRow("status answered") << "@X\r"s
                                     << "@X000000\r"s << cr << false << "acknowledged";
    QTest::newRow("status answered by EOF frame") << "@X\x01"s
                                                  << "@X000000\r"s << cr << false << "acknowledged";
    // A query ("@V", "@LX") needs its own answer: OK or another query's answer counts as a wrong
    // reply. A halt ("@B") is acknowledged by OK.
    QTest::newRow("OK to the version query") << "@V\r"s
                                             << "OK\r"s << cr << false << "wrong reply";
    QTest::newRow("position answered by status") << "@LX\r"s
                                                 << "@X000000\r"s << cr << false << "wrong reply";
    QTest::newRow("position answered") << "@LZ\r"s
                                       << "@LZ-25\r"s << cr << false << "acknowledged";
    QTest::newRow("garbage before the version") << "@V\r"s
                                                << "\x80@V,SIM\r"s << cr << false << "wrong reply";
    QTest::newRow("halt is no query") << "@B\r"s
                                      << "OK\r"s << cr << false << "acknowledged";
    QTest::newRow("bytes without CR") << "@V\r"s
                                      << "@V,SIM"s << ReplyEnd::Silence << false << "no CR";
    QTest::newRow("nothing") << "#R5\x01"s
                             << ""s << ReplyEnd::Silence << false << "no acknowledgment";
    // With the memory full, silence is classed as memory full, not as no acknowledgment, even with
    // an empty frame.
    QTest::newRow("nothing while full") << ""s
                                        << ""s << ReplyEnd::Silence << true << "memory full";
    QTest::newRow("device failed with a part of a reply")
        << "#R5\x01"s
        << "O"s << ReplyEnd::DeviceFailed << false << "device failed";
    QTest::newRow("cap") << "@V\r"s << std::string(255, 'z') << ReplyEnd::ReplyCap << false
                         << "cut at the reply cap";
    QTest::newRow("port closed") << "@V\r"s
                                 << ""s << ReplyEnd::PortClosed << false << "port closed";
}

// Besides the row's outcome, each run checks that every entry of kOutcomes has a log name and a
// window label.
void TestWireLog::classification()
{
    QFETCH(std::string, frame);
    QFETCH(std::string, reply);
    QFETCH(ReplyEnd, end);
    QFETCH(bool, memoryFull);
    QFETCH(QString, outcome);

    QCOMPARE(toQString(outcomeName(exchangeOutcome(frame, reply, end, memoryFull).outcome)),
             outcome);
    // Every outcome has its words in the log and in the window.
    for (const Outcome each : kOutcomes) {
        QVERIFY(!outcomeName(each).empty());
        QVERIFY(!outcomeLabel(each).empty());
    }
}

// Each row is one direct call on the log and the single record it must produce, compared field by
// field.
void TestWireLog::lineEvents_data()
{
    QTest::addColumn<LogCall>("call");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonValue time = QStringLiteral("2026-01-02T03:04:05.678Z");
    QTest::newRow("device lost") << LogCall(
        [](WireLog &log) { log.deviceLost("/dev/ttyUSB0", "hang-up"); })
                                 << QJsonObject{{"time", time},
                                                {"event", "device lost"},
                                                {"path", "/dev/ttyUSB0"},
                                                {"reason", "hang-up"}};
    QTest::newRow("device back") << LogCall([](WireLog &log) {
        log.deviceBack("/dev/ttyUSB0");
    }) << QJsonObject{{"time", time}, {"event", "device back"}, {"path", "/dev/ttyUSB0"}};
    QTest::newRow("overrun") << LogCall([](WireLog &log) {
        // 5000000000 lies beyond the 32-bit range, so the dropped count must reach the JSON as a
        // 64-bit integer.
        log.overrun(5000000000);
    }) << QJsonObject{{"time", time}, {"event", "overrun"}, {"dropped", qint64{5000000000}}};
    QTest::newRow("write failed") << LogCall(
        [](WireLog &log) { log.writeFailed("@X\r", "Input/output error"); })
                                  << QJsonObject{{"time", time},
                                                 {"event", "write failed"},
                                                 {"hex", "40 58 0d"},
                                                 {"text", "@X\r"},
                                                 {"error", "Input/output error"}};
}

// The log is called directly, without the console, so the one line seen comes from the call alone.
void TestWireLog::lineEvents()
{
    QFETCH(LogCall, call);
    QFETCH(QJsonObject, expected);

    LoggedConsole c;
    call(c.log);
    QCOMPARE(c.lines.size(), std::size_t{1});
    QCOMPARE(c.line(0), expected);
    // A failed write is no "out" record: counting what went out must not count it.
    QVERIFY(!c.line(0).contains("direction"));
}

// The bytes hold a quote, a backslash, CR, 0x01, NUL, DEL and two bytes above 0x7F. The s suffix
// keeps the NUL inside the string.
void TestWireLog::textIsEscapedJson()
{
    LoggedConsole c;
    // 0xF6 is the o with diaeresis, 0x80 the euro sign: Windows-1252, written as UTF-8.
    c.log.bytesRead("a\"b\\c\r\x01\0\x7F\xF6\x80"s);

    // The raw line as the sink got it, before any JSON parsing.
    const std::string &raw = c.lines.at(0);
    // One record a line: no control byte stands in the line as itself.
    QVERIFY(std::none_of(
        raw.begin(), raw.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x20; }));
    QVERIFY(raw.find("\xC3\xB6\xE2\x82\xAC") != std::string::npos);
    const QJsonObject record = c.line(0);
    QCOMPARE(record["text"].toString(),
             QStringLiteral("a\"b\\c\r\x01") + QChar(0) + QChar(0x7F) + QChar(0xF6)
                 + QChar(0x20AC));
    // The hex field has one lower-case pair per byte, separated by spaces, and includes the NUL:
    // eleven pairs for eleven bytes.
    QCOMPARE(record["hex"].toString(), QStringLiteral("61 22 62 5c 63 0d 01 00 7f f6 80"));
}

// Two runs open the same path, each writing one record. The log is destroyed at the end of each
// run, so the second open finds the first record in the file; two lines show that it appends
// rather than truncates.
void TestWireLog::fileIsAppendedTo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wire.jsonl"));
    for (int run = 0; run < 2; ++run) {
        std::string error;
        auto log = WireLog::open(path, error);
        QVERIFY2(log, error.c_str());
        log->bytesWritten("@V\r");
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed drops the last newline, so split gives one entry per record and no empty tail.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    for (const QByteArray &line : lines)
        QVERIFY(!QJsonDocument::fromJson(line).isNull());
}

// A directory can't be opened as a log file: open returns no log and fills error with a message.
void TestWireLog::unopenableFileIsAnError()
{
    QTemporaryDir dir;
    std::string error;
    QVERIFY(!WireLog::open(dir.path(), error));
    QVERIFY(!error.empty());
}

// Every write to /dev/full fails. The first failure emits failed once, with a message, and stops
// writing; the second record then raises no further signal.
void TestWireLog::fullDeviceFailsOnce()
{
    std::string error;
    auto log = WireLog::open(QStringLiteral("/dev/full"), error);
    QVERIFY2(log, error.c_str());
    QSignalSpy failures(log.get(), &WireLog::failed);
    log->bytesWritten("@V\r");
    log->bytesRead("\x02");
    QCOMPARE(failures.size(), 1);
    QVERIFY(!failures.at(0).at(0).toString().isEmpty());
    QVERIFY(!log->isWriting());
}

// failOnWarning turns any warning matching "seek" into a test failure.
void TestWireLog::pipeWhoseReaderGoesAway()
{
    // A pipe is written as it is: a seek on it would be refused with a warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("seek")));
    Pipe pipe;
    std::string error;
    auto log = WireLog::open(pipe.writerPath(), error);
    QVERIFY2(log, error.c_str());
    QSignalSpy failures(log.get(), &WireLog::failed);

    log->bytesWritten("@V\r");
    const QByteArray line = pipe.read();
    // Each record ends with a newline, so a reader of the pipe gets whole lines.
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(QJsonDocument::fromJson(line)["direction"].toString(), QStringLiteral("out"));

    // Without a reader the next write fails with EPIPE. Only that first failure is signalled; the
    // second record adds none.
    pipe.closeReader();
    log->bytesRead("\x02");
    log->bytesRead("\x03");
    QCOMPARE(failures.size(), 1);
}

// Opening a FIFO for writing blocks until a reader opens it, so the open runs on a thread while
// the main thread waits for the note and then opens the read end.
void TestWireLog::fifoIsWaitedForWithANote()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wire.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    // Atomic because the opener thread sets it while the main thread polls it.
    std::atomic<bool> noted = false;
    std::unique_ptr<WireLog> log;
    std::string error;
    // The lambda holds log, error and noted by reference. The main thread reads log and error only
    // after join.
    std::thread opener(
        [&] { log = WireLog::open(path, error, [&](const std::string &) { noted = true; }); });
    // The open waits for a reader, but only after saying so.
    QTRY_VERIFY_WITH_TIMEOUT(noted, kPipeTimeoutMs);
    // Opening the read end lets the writer's blocked open finish, and this open returns once the
    // writer is there.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    opener.join();
    QVERIFY2(log, error.c_str());
    log->bytesWritten("@V\r");
    char buffer[kLineRoom];
    QVERIFY(::read(reader, buffer, sizeof buffer) > 0);
    ::close(reader);

    // The spy starts after the reader has closed. The next write meets no reader, and failed is
    // emitted once.
    QSignalSpy failures(log.get(), &WireLog::failed);
    log->bytesRead("\x02");
    QCOMPARE(failures.size(), 1);
}

// Runs the test with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestWireLog)
#include "tst_wire_log.moc"
