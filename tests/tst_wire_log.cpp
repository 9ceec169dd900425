// The wire log: every byte on the line and every exchange's end, as JSON lines.
#include "console.h"
#include "recording_window.h"
#include "scripted_device.h"
#include "wire_log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

struct LoggedConsole
{
    FakeClock clock;
    ScriptedDevice device{clock};
    RecordingWindow window;
    Console console{window, device, clock};
    std::vector<std::string> lines;
    WireLog log{[this](const std::string &line) { lines.push_back(line); },
                [] {
                    return "2026-01-02T03:04:05.678Z"s;
                }};

    LoggedConsole()
    {
        console.setDevicePath(1, "/dev/fake");
        console.OpenPort();
        log.attach(console);
    }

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
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(LogCall)

class TestWireLog : public QObject
{
    Q_OBJECT

private slots:
    void exchangeIsLoggedWhole();
    void outcomes_data();
    void outcomes();
    void lineEvents_data();
    void lineEvents();
    void textIsEscapedJson();
    void fileIsAppendedTo();
    void unopenableFileIsAnError();
};

void TestWireLog::exchangeIsLoggedWhole()
{
    LoggedConsole c;
    c.device.arrive(40, "A\x03"s);
    c.device.arrive(60, "\r"s);
    c.console.SendCommand("@X", Terminator::Cr);
    c.console.AwaitAcknowledgment();

    QCOMPARE(c.lines.size(), std::size_t{4});
    const QJsonObject out = c.line(0);
    QCOMPARE(out["time"].toString(), QStringLiteral("2026-01-02T03:04:05.678Z"));
    QCOMPARE(out["direction"].toString(), QStringLiteral("out"));
    QCOMPARE(out["hex"].toString(), QStringLiteral("40 58 0d"));
    QCOMPARE(out["text"].toString(), QStringLiteral("@X\r"));
    QCOMPARE(c.line(1)["hex"].toString(), QStringLiteral("41 03"));
    QCOMPARE(c.line(2)["direction"].toString(), QStringLiteral("in"));
    const QJsonObject exchange = c.line(3);
    QCOMPARE(exchange["command"].toString(), QStringLiteral("@X\r"));
    QCOMPARE(exchange["reply"].toString(), QStringLiteral("A\x03\r"));
    QCOMPARE(exchange["outcome"].toString(), QStringLiteral("acknowledged"));
    QCOMPARE(exchange["wait_ms"].toInt(), 60);
}

void TestWireLog::outcomes_data()
{
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("silence") << ""s << true << QStringLiteral("keine Quittierung");
    QTest::newRow("answer without CR") << "ok"s << true << QStringLiteral("acknowledged");
    QTest::newRow("reply cap") << std::string(400, 'z') << true
                               << QStringLiteral("cut at the reply cap");
    QTest::newRow("port closed") << ""s << false << QStringLiteral("port closed");
}

void TestWireLog::outcomes()
{
    QFETCH(std::string, reply);
    QFETCH(bool, portOpen);
    QFETCH(QString, outcome);

    LoggedConsole c;
    if (!portOpen)
        c.console.ClosePort();
    c.device.queue(reply);
    c.console.SendCommand("#S200", Terminator::Eof);
    c.console.AwaitAcknowledgment();

    const QJsonObject last = c.line(c.lines.size() - 1);
    QCOMPARE(last["event"].toString(), QStringLiteral("exchange"));
    QCOMPARE(last["command"].toString(), QStringLiteral("#S200\x01"));
    QCOMPARE(last["outcome"].toString(), outcome);
}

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

void TestWireLog::textIsEscapedJson()
{
    QCOMPARE(WireLog::jsonText("a\"b\\c\r\x01\0"s), R"("a\"b\\c\u000d\u0001\u0000")"s);
    // 0xF6 is the o with diaeresis, 0x80 the euro sign, written as UTF-8.
    QCOMPARE(WireLog::jsonText("\xF6\x80"), "\"\xC3\xB6\xE2\x82\xAC\""s);
    QCOMPARE(WireLog::hex("\x00\xFF"s), "00 ff"s);
}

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
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    for (const QByteArray &line : lines)
        QVERIFY(!QJsonDocument::fromJson(line).isNull());
}

void TestWireLog::unopenableFileIsAnError()
{
    QTemporaryDir dir;
    std::string error;
    QVERIFY(!WireLog::open(dir.path(), error));
    QVERIFY(!error.empty());
}

QTEST_GUILESS_MAIN(TestWireLog)
#include "tst_wire_log.moc"
