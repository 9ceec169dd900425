// The script API on a scripted device: what each script command sends, the exchange it
// returns for every way a wait can end, and the arguments it refuses.
#include "headless_window.h"
#include "script_api.h"
#include "script_runner.h"
#include "scripted_device.h"

#include <QJSEngine>
#include <QTest>

using namespace drova;
using namespace drova::test;

namespace {

const std::string kAck = "OK\r";

struct Fixture
{
    FakeClock clock;
    ScriptedDevice device{clock};
    HeadlessWindow window;
    Console console{window, device, clock};
    CommandHandlers handlers{console};
    QJSEngine engine;
    ScriptApi api{engine, console, handlers, window, [this](int ms) {
                      clock.advance(ms);
                  }};

    explicit Fixture(bool openPort = true)
    {
        console.setDevicePath(kFirstPortNumber, "/dev/fake1");
        if (openPort)
            console.OpenPort();
        installScriptApi(engine, api);
    }
    // Every frame is answered with `reply`.
    void answerEveryFrame(const std::string &reply)
    {
        device.onWrite = [this, reply](const std::string &) {
            device.queue(reply);
        };
    }
    QJSValue evaluate(const QString &code) { return engine.evaluate(code); }
};

QByteArray bytes(const std::string &text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

class TestScriptApi : public QObject
{
    Q_OBJECT

private slots:
    void commandsSendTheButtonsBytes_data();
    void commandsSendTheButtonsBytes();
    void exchangeOutcomes_data();
    void exchangeOutcomes();
    void queryTextIsWhatThePanelTook_data();
    void queryTextIsWhatThePanelTook();
    void wrongArgumentsSendNothing_data();
    void wrongArgumentsSendNothing();
    void sleepPollsAFullMemory();
    void waitPortOpenWaitsAtMostItsTime();
    void streamCountsExactly();
};

void TestScriptApi::commandsSendTheButtonsBytes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("wire");

    const auto row = [](const char *call, const std::string &wire) {
        QTest::newRow(call) << QString::fromLatin1(call) << bytes(wire);
    };
    row("version()", "@V\r");
    row("status()", "@X\r");
    row("position('Y')", "@LY\r");
    row("startSpeed(-15)", "#S-15\x01");
    row("startSpeed(' -15 Hz')", "#S-15\x01");
    row("endSpeed(600, 0)", "#E1,600,0\x01#E2,600,0\x01");
    row("endSpeed(700, 3, {vectorRun: false})", "#E2,700,3\x01");
    row("endSpeed(700, 3, {vectorRun: false, referenceRun: false})", "");
    row("brakeAngle(600, 5, {referenceRun: false})", "#E1,600,5\x01");
    row("rampLength(250)", "#R250\x01");
    row("referenceOffset(5)", "#OX,5\r#OY,5\r#OZ,5\x01");
    row("referenceDirection('positive')", "#DX,1,2,2,2\r#DY,1,2,2,2\r#DZ,1,2,2,2\x01");
    row("signal(true)", "A01\x01");
    row("signal('off')", "A00\x01");
    row("waitTime(12)", "W12\x01");
    row("zAxisMode('plotter')", "Z2\x01");
    row("zAxisMode(1)", "Z1\x01");
    row("stepMode('full')", "F1\x01");
    row("driveSignal('clock-direction')", "T1\x01");
    row("referenceRun()", "$Hxyz\x01");
    row("referenceRun({x: false, y: false})", "$Hz\x01");
    row("referenceRun({x: false, y: false, z: false})", "");
    row("vector(400, 400, 400)", "L1,x400,y400,z400\x01");
    row("vector(0, -25, 0)", "L1,y-25\x01");
    row("vector(0, 0, 0, 'absolute')", "L1,X0,Y0,Z0\x01");
    row("vector('-123456', '-123456', '-123456', 'absolute')", "L1,X-123456,Y-123456,Z-123456\x01");
    row("halt()", "@B\r");
    row("stop()", "@S\r");
    row("reset()", "@R\r");
    row("pause()", "@A\r");
    row("resume()", "@C\r");
    row("send('@V')", "@V\r");
    row("send('#S300', 'EOF')", "#S300\x01");
    row("send('\\xff\\x80')", "\xff\x80\r");
    row("stream(2, {pace: 'ack', y: false})", "L1,x4000,z4000\rL1,x4000,z4000\r");
}

void TestScriptApi::commandsSendTheButtonsBytes()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, wire);
    Fixture f;
    f.answerEveryFrame(kAck);
    const QJSValue result = f.evaluate(call);
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(bytes(f.device.written), wire);
    QCOMPARE(f.console.state.busy, 0);
}

void TestScriptApi::exchangeOutcomes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("expectedReplyBytes");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("memory");
    // The console knew the memory full when the command went out.
    QTest::addColumn<bool>("knownFull");

    const QByteArray flood(300, 'A');
    for (const char *call : {"send('@V')", "version()", "vector(1, 2, 3)"}) {
        const QByteArray name(call);
        // An "OK" is no answer to the version query.
        const QString answered = name.startsWith("vector") ? "acknowledged" : "wrong reply";
        QTest::newRow(name + " acknowledged")
            << call << true << QByteArray("OK\r") << answered << 3 << 0 << "" << false;
        QTest::newRow(name + " silence")
            << call << true << QByteArray() << "keine Quittierung" << 0 << 3000 << "" << false;
        QTest::newRow(name + " cap")
            << call << true << flood << "cut at the reply cap" << 255 << 0 << "" << false;
        QTest::newRow(name + " port closed")
            << call << false << QByteArray("OK\r") << "port closed" << 0 << 0 << "" << false;
        QTest::newRow(name + " full")
            << call << true << QByteArray("OK\x03\r") << answered << 4 << 0 << "full" << false;
        QTest::newRow(name + " empty")
            << call << true << QByteArray("\x03OK\x02\r") << answered << 5 << 0 << "empty" << false;
        // Silence is what a full memory gives, as the wire log says.
        QTest::newRow(name + " silence while full")
            << call << true << QByteArray() << "memory full" << 0 << 3000 << "" << true;
    }
}

void TestScriptApi::exchangeOutcomes()
{
    QFETCH(QString, call);
    QFETCH(bool, portOpen);
    QFETCH(QByteArray, reply);
    QFETCH(QString, outcome);
    QFETCH(int, expectedReplyBytes);
    QFETCH(int, waitMs);
    QFETCH(QString, memory);
    QFETCH(bool, knownFull);

    Fixture f(portOpen);
    f.console.state.memoryFull = knownFull ? 1 : 0;
    if (!reply.isEmpty())
        f.answerEveryFrame(reply.toStdString());
    const QJSValue exchange = f.evaluate(call);
    QVERIFY2(!exchange.isError(), qPrintable(exchange.toString()));
    QCOMPARE(exchange.property("outcome").toString(), outcome);
    QCOMPARE(exchange.property("reply").toString(),
             QString::fromLatin1(reply.left(expectedReplyBytes)));
    QCOMPARE(exchange.property("waitMs").toInt(), waitMs);
    QCOMPARE(exchange.property("memory").toString(), memory);
    // The frame is reported also when the port was closed and nothing went out.
    QVERIFY(!exchange.property("frame").toString().isEmpty());
    QCOMPARE(exchange.property("exchanges").property("length").toInt(), 1);
}

void TestScriptApi::queryTextIsWhatThePanelTook_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");

    QTest::newRow("status") << "status()" << QByteArray("@X123456\r") << "1 - 2 - 3 - 4 - 5 - 6"
                            << "1 - 2 - 3 - 4 - 5 - 6";
    QTest::newRow("status cut short") << "status()" << QByteArray("@X3") << "3 -  -  -  -  - "
                                      << "3 -  -  -  -  - ";
    QTest::newRow("version") << "version()" << QByteArray("@V,SIM-1.0\r") << "SIM-1.0\rCR"
                             << "SIM-1.0";
    QTest::newRow("position") << "position('Z')" << QByteArray("@LZ-25\r") << "-25\rCR"
                              << "-25";
    QTest::newRow("not an answer") << "status()" << QByteArray("@x1\r") << ""
                                   << "";
    QTest::newRow("silence") << "version()" << QByteArray() << ""
                             << "";
}

void TestScriptApi::queryTextIsWhatThePanelTook()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    QFETCH(QString, value);

    Fixture f;
    // An earlier answer stays in the panels; it is not this query's text.
    f.window.setCaption(CaptionKey::Panel1, "old");
    f.window.setCaption(CaptionKey::Panel2, "old");
    if (!reply.isEmpty())
        f.answerEveryFrame(reply.toStdString());
    const QJSValue exchange = f.evaluate(call);
    QVERIFY2(!exchange.isError(), qPrintable(exchange.toString()));
    QCOMPARE(exchange.property("text").toString(), text);
    QCOMPARE(exchange.property("value").toString(), value);
}

void TestScriptApi::wrongArgumentsSendNothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");

    QTest::newRow("vector value too long") << "vector(12345678, 0, 0)"
                                           << "at most 7 characters";
    QTest::newRow("vector mode") << "vector(1, 2, 3, 'sideways')"
                                 << "vector: the mode";
    QTest::newRow("frame too long") << "send('123456789012345678901234567890X')"
                                    << "at most 30";
    QTest::newRow("zero byte") << "send('@\\x00V')"
                               << "code 1 to 255";
    QTest::newRow("beyond Latin-1") << "send('\\u0100')"
                                    << "code 1 to 255";
    QTest::newRow("terminator") << "send('@V', 'LF')"
                                << "\"CR\" or \"EOF\"";
    QTest::newRow("axis") << "position('W')"
                          << "position: the axis";
    QTest::newRow("missing number") << "startSpeed()"
                                    << "startSpeed: hz must be a number";
    QTest::newRow("object as number") << "rampLength({})"
                                      << "rampLength: ms must be a number";
    QTest::newRow("choice out of range") << "stepMode(2)"
                                         << "stepMode: the mode";
    QTest::newRow("stream count") << "stream(-1)"
                                  << "stream: the count";
    QTest::newRow("stream pace") << "stream(1, {pace: 'fast'})"
                                 << "stream: the pace";
    QTest::newRow("stream axes") << "stream(1, {x: false, y: false, z: false})"
                                 << "no axis";
    QTest::newRow("sleep") << "sleep('long')"
                           << "sleep: ms";
    QTest::newRow("sleep not a number") << "sleep(NaN)"
                                        << "sleep: ms";
    QTest::newRow("waitPortOpen") << "waitPortOpen('soon')"
                                  << "waitPortOpen: ms";
}

void TestScriptApi::wrongArgumentsSendNothing()
{
    QFETCH(QString, call);
    QFETCH(QString, message);
    Fixture f;
    f.answerEveryFrame(kAck);
    const QJSValue result = f.evaluate(call);
    QVERIFY(result.isError());
    QVERIFY2(result.toString().contains(message), qPrintable(result.toString()));
    QCOMPARE(f.device.written, std::string());
}

void TestScriptApi::sleepPollsAFullMemory()
{
    Fixture f;
    f.device.onWrite = [&f](const std::string &) {
        f.device.queue("OK\x03\r");
        f.device.arrive(500, "\x02\r");
    };
    QVERIFY(f.evaluate("vector(1, 0, 0).memory === 'full' && memoryFull()").toBool());
    const int64_t start = f.clock.now;
    QVERIFY(!f.evaluate("waitEmpty(200)").toBool());
    QCOMPARE(f.clock.now - start, 200);
    QVERIFY(f.evaluate("waitEmpty(1000)").toBool());
    // The window's polling reads every 40 ms: the 0x02 is seen at the first tick after it.
    QCOMPARE(f.clock.now - start, 520);
    QCOMPARE(f.window.statusPanelText(StatusPanel::Memory), "leer");
    QVERIFY(!f.evaluate("memoryFull()").toBool());
}

void TestScriptApi::waitPortOpenWaitsAtMostItsTime()
{
    Fixture closed(false);
    QVERIFY(!closed.evaluate("waitPortOpen(500)").toBool());
    QCOMPARE(closed.clock.now, 500);
    Fixture open;
    QVERIFY(open.evaluate("waitPortOpen(500)").toBool());
    QCOMPARE(open.clock.now, 0);
}

void TestScriptApi::streamCountsExactly()
{
    Fixture f;
    // Every third vector fills the memory, which drains 250 ms later; the fourth is refused
    // (and reports the memory full again).
    int vectors = 0;
    f.device.onWrite = [&](const std::string &) {
        ++vectors;
        if (vectors == 4) {
            f.device.queue("ERR\x03\r");
            f.device.arrive(250, "\x02\r");
        } else if (vectors % 3 == 0) {
            f.device.queue("OK\x03\r");
            f.device.arrive(250, "\x02\r");
        } else {
            f.device.queue(kAck);
        }
    };
    const QJSValue result = f.evaluate("stream(9, {pace: 'ack'})");
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(result.property("sent").toInt(), 9);
    QCOMPARE(result.property("acknowledged").toInt(), 8);
    QCOMPARE(result.property("refused").toInt(), 1);
    QCOMPARE(result.property("unacknowledged").toInt(), 0);
    QCOMPARE(result.property("sentWhileFull").toInt(), 0);
    // The last vector filled the memory, and its tick waited for the drain as well.
    QCOMPARE(result.property("fullCycles").toInt(), 4);
    QCOMPARE(result.property("stopped").toString(), "done");
    // Acknowledgment pace: no time between vectors but the four drains.
    QCOMPARE(result.property("elapsedMs").toInt(), 1000);
    QCOMPARE(f.console.state.continuousMode, 0);
}

QTEST_GUILESS_MAIN(TestScriptApi)
#include "tst_script_api.moc"
