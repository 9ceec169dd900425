// SPDX-License-Identifier: GPL-3.0-or-later
// The script API on a scripted device: what each script command sends, the exchange it
// returns for every way a wait can end, and the arguments it refuses.
#include "recording_window.h"
#include "script_api.h"
#include "script_functions.h"
#include "scripted_console.h"
#include "scripted_device.h"
#include "wire_log.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace drova;
using namespace drova::test;

namespace {

// Drives the script API, installed in a QJSEngine, against a scripted console and device on a
// simulated clock, and checks what each script command does. Fixture builds the engine, the API
// and a wire log whose lines are parsed as JSON into log. The API's sleep callback advances the
// clock, so waits of seconds take no real time. Each test sets how the device answers, through
// answerEveryFrame, queue, arrive or onWrite, evaluates one call, then compares the bytes written,
// the returned exchange, the clock and the wire log. kAck is the plain acknowledgment most tests
// answer with.
const std::string kAck = "OK\r";

// Members are built in declaration order: api takes engine, so engine must come first, and the
// wire log's line callback fills log, which is declared above it.
struct Fixture : ScriptedConsole
{
    QJSEngine engine;
    ScriptApi api{engine, console, handlers, [this](int ms) {
                      clock.advance(ms);
                  }};
    std::vector<QJsonObject> log;
    // Each wire log line is parsed as a JSON object; a line that does not parse yields an empty
    // object.
    WireLog wireLog{[this](const std::string &line) {
                        log.push_back(
                            QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
                    },
                    [] {
                        return std::string();
                    }};

    // The wire log attaches and the API is installed before any call is evaluated, so every
    // exchange of a test is recorded; Fixture(false) leaves the port closed.
    explicit Fixture(bool openPort = true)
        : ScriptedConsole(false)
    {
        wireLog.attach(console);
        if (openPort)
            console.OpenPort();
        installScriptApi(engine, api);
    }
    QJSValue evaluate(const QString &code) { return engine.evaluate(code); }
};

// Copies every byte by length, so 0xff and any zero byte in the middle survive; a QByteArray made
// from a char pointer alone would stop at a zero.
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
    void commandThatSendsNothing();
    void queryTextIsWhatThePanelTook_data();
    void queryTextIsWhatThePanelTook();
    void wrongArgumentsSendNothing_data();
    void wrongArgumentsSendNothing();
    void argumentsAreNeverConverted_data();
    void argumentsAreNeverConverted();
    void staleBytesBelongToNoCommand_data();
    void staleBytesBelongToNoCommand();
    void sleepPollsAFullMemory();
    void waitPortOpenWaitsAtMostItsTime();
    void streamCountsExactly();
    void streamTallySaysWhatEachReplyWas_data();
    void streamTallySaysWhatEachReplyWas();
};

// Each row pairs a script call with the exact bytes it must write. Commands of several frames
// write them back to back; the send rows show a 'CR' frame ending in \r and an 'EOF' frame ending
// in 0x01.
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
    // Spaces around the text and a trailing unit are dropped, giving the same frame as the number
    // -15.
    row("startSpeed(' -15 Hz')", "#S-15\x01");
    // endSpeed writes an #E1 and an #E2 frame. vectorRun: false drops #E1, and with referenceRun
    // also false no frame remains; brakeAngle with referenceRun: false keeps only #E1.
    row("endSpeed(600, 0)", "#E1,600,0\x01#E2,600,0\x01");
    row("endSpeed(700, 3, {vectorRun: false})", "#E2,700,3\x01");
    row("endSpeed(700, 3, {vectorRun: false, referenceRun: false})", "");
    row("brakeAngle(600, 5, {referenceRun: false})", "#E1,600,5\x01");
    row("rampLength(250)", "#R250\x01");
    // Per-axis frames for X, Y and Z: the first two end in \r and only the last ends in 0x01.
    row("referenceOffset(5)", "#OX,5\r#OY,5\r#OZ,5\x01");
    row("referenceDirection('positive')", "#DX,1,2,2,2\r#DY,1,2,2,2\r#DZ,1,2,2,2\x01");
    row("signal(true)", "A01\x01");
    row("signal('off')", "A00\x01");
    row("waitTime(12)", "W12\x01");
    row("zAxisMode('plotter')", "Z2\x01");
    row("zAxisMode(1)", "Z1\x01");
    row("stepMode('full')", "F1\x01");
    row("driveSignal('clock-direction')", "T1\x01");
    // referenceRun names the axes it runs in lowercase: leaving out x and y gives $Hz, and with no
    // axis left nothing is sent, which commandThatSendsNothing checks further.
    row("referenceRun()", "$Hxyz\x01");
    row("referenceRun({x: false, y: false})", "$Hz\x01");
    row("referenceRun({x: false, y: false, z: false})", "");
    // Relative vectors use lowercase axis letters and leave out axes of zero, so (0, -25, 0) sends
    // only y-25; 'absolute' uses capitals and keeps the zeros.
    row("vector(400, 400, 400)", "L1,x400,y400,z400\x01");
    row("vector(0, -25, 0)", "L1,y-25\x01");
    row("vector(0, 0, 0, 'absolute')", "L1,X0,Y0,Z0\x01");
    row("vector('-123456', '-123456', '-123456', 'absolute')", "L1,X-123456,Y-123456,Z-123456\x01");
    row("halt()", "@B\r");
    row("stop()", "@S\r");
    row("reset()", "@R\r");
    row("pause()", "@A\r");
    row("resume()", "@C\r");
    // Numbers as the window's edits read them: whole, 32 bits, as text with their unit too.
    row("startSpeed('-15')", "#S-15\x01");
    row("startSpeed('+15hz')", "#S15\x01");
    row("rampLength(' 300 ms ')", "#R300\x01");
    // The 32-bit bounds pass unchanged, and -0 is written as 0.
    row("startSpeed(2147483647)", "#S2147483647\x01");
    row("startSpeed(-2147483648)", "#S-2147483648\x01");
    row("startSpeed(-0)", "#S0\x01");
    // 9999999 and -999999 are both seven characters, the most a vector value may have.
    row("vector(9999999, -999999, 0)", "L1,x9999999,y-999999\x01");
    // A stream frame ends in \r, not 0x01, and carries 4000 for each axis left on; the pace may be
    // 'ack' or a number of milliseconds, here given as text.
    row("stream(1, {x: true, y: false, z: false, pace: 'ack'})", "L1,x4000\r");
    row("stream(1, {z: false, pace: '50', stallMs: 0})", "L1,x4000,y4000\r");
    // A fractional sleep writes nothing.
    row("sleep(0.5)", "");
    row("send('@V')", "@V\r");
    row("send('#S300', 'EOF')", "#S300\x01");
    // The JavaScript escapes make code points 255 and 128, each written as one byte, and send
    // appends \r when no terminator is named.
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
    // No command may leave the console busy after it returns.
    QCOMPARE(f.console.state.busy, 0);
}

// Builds the same eleven endings of a wait for a raw send, a query and a vector. For the two
// queries the own answer is '@V,SIM-1.0' and a bare OK is a wrong reply; for the vector, OK is its
// own answer. expectedReplyBytes is how much of the device's bytes the reply holds: 11 for
// '@V,SIM-1.0\r', 255 of the 300-byte flood, none when the device failed or the port was closed.
void TestScriptApi::exchangeOutcomes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("deviceFails");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("endedBy");
    QTest::addColumn<int>("expectedReplyBytes");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("memory");
    // The console knew the memory full when the command went out.
    QTest::addColumn<bool>("knownFull");

    const QByteArray flood(300, 'A');
    for (const char *call : {"send('@V')", "version()", "vector(1, 2, 3)"}) {
        const QByteArray name(call);
        const bool query = !name.startsWith("vector");
        // An "OK" is no answer to the version query.
        const QString answered = query ? "wrong reply" : "acknowledged";
        const QByteArray own = query ? "@V,SIM-1.0" : "OK";
        // The lambda returns the row so the remaining columns can be chained onto it; each name
        // joins the call and the case, for example 'version() cap'.
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(name + ' ' + what) << QString::fromLatin1(call);
        };
        row("acknowledged") << true << false << own + '\r' << "acknowledged"
                            << "cr" << own.size() + 1 << 0 << "" << false;
        row("OK") << true << false << QByteArray("OK\r") << answered << "cr" << 3 << 0 << ""
                  << false;
        row("refused") << true << false << QByteArray("ERR\r") << "refused"
                       << "cr" << 4 << 0 << "" << false;
        // Bytes without a closing \r wait out 3000 ms of silence and are kept as the reply,
        // outcome 'no CR'.
        row("without CR") << true << false << own << "no CR"
                          << "silence" << own.size() << 3000 << "" << false;
        // Nothing at all also waits the full 3000 ms before the exchange ends in silence.
        row("silence") << true << false << QByteArray() << "no acknowledgment"
                       << "silence" << 0 << 3000 << "" << false;
        row("cap") << true << false << flood << "cut at the reply cap"
                   << "cap" << 255 << 0 << "" << false;
        row("device failed") << true << true << QByteArray() << "device failed"
                             << "device" << 0 << 0 << "" << false;
        row("port closed") << false << false << QByteArray("OK\r") << "port closed"
                           << "closed" << 0 << 0 << "" << false;
        // A 0x03 in the reply marks the memory full, but the outcome still follows the text, so a
        // query still calls OK a wrong reply.
        row("full") << true << false << QByteArray("OK\x03\r") << answered << "cr" << 4 << 0
                    << "full" << false;
        // With 0x03 before and 0x02 after the OK, the memory reads 'empty', and all five bytes are
        // kept as the reply.
        row("empty") << true << false << QByteArray("\x03OK\x02\r") << answered << "cr" << 5 << 0
                     << "empty" << false;
        // Silence is what a full memory gives, as the wire log says.
        row("silence while full") << true << false << QByteArray() << "memory full"
                                  << "silence" << 0 << 3000 << "" << true;
    }
}

// An empty reply column sets up no answer, which gives the silent rows; every row must return
// exactly one exchange.
void TestScriptApi::exchangeOutcomes()
{
    QFETCH(QString, call);
    QFETCH(bool, portOpen);
    QFETCH(bool, deviceFails);
    QFETCH(QByteArray, reply);
    QFETCH(QString, outcome);
    QFETCH(QString, endedBy);
    QFETCH(int, expectedReplyBytes);
    QFETCH(int, waitMs);
    QFETCH(QString, memory);
    QFETCH(bool, knownFull);

    Fixture f(portOpen);
    // knownFull presets the console's memory-full state before the command goes out.
    f.console.state.memoryFull = knownFull ? 1 : 0;
    f.device.failed = deviceFails;
    if (!reply.isEmpty())
        f.answerEveryFrame(reply.toStdString());
    const QJSValue exchange = f.evaluate(call);
    QVERIFY2(!exchange.isError(), qPrintable(exchange.toString()));
    QCOMPARE(exchange.property("outcome").toString(), outcome);
    QCOMPARE(exchange.property("endedBy").toString(), endedBy);
    // The reply is the first expectedReplyBytes of what the device sent, read as Latin-1.
    QCOMPARE(exchange.property("reply").toString(),
             QString::fromLatin1(reply.left(expectedReplyBytes)));
    QCOMPARE(exchange.property("waitMs").toInt(), waitMs);
    QCOMPARE(exchange.property("memory").toString(), memory);
    // The frame is reported also when the port was closed and nothing went out.
    QVERIFY(!exchange.property("frame").toString().isEmpty());
    QCOMPARE(exchange.property("exchanges").property("length").toInt(), 1);
}

// With every axis turned off, referenceRun writes nothing yet still returns an exchange object:
// outcome 'not sent', no frame and an empty exchanges list.
void TestScriptApi::commandThatSendsNothing()
{
    Fixture f;
    f.answerEveryFrame(kAck);
    const QJSValue result = f.evaluate("referenceRun({x: false, y: false, z: false})");
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(result.property("outcome").toString(), "not sent");
    // No wait ended: none is named.
    QVERIFY(result.hasProperty("endedBy"));
    QCOMPARE(result.property("endedBy").toString(), QString());
    QCOMPARE(result.property("frame").toString(), QString());
    QCOMPARE(result.property("exchanges").property("length").toInt(), 0);
}

void TestScriptApi::queryTextIsWhatThePanelTook_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");

    // Six status characters fill the six slots of the panel text, joined by ' - ', and value gives
    // the same.
    QTest::newRow("status") << "status()" << QByteArray("@X123456\r") << "1 - 2 - 3 - 4 - 5 - 6"
                            << "1 - 2 - 3 - 4 - 5 - 6";
    // The panel takes what its form takes; `value` is only ever the answer that the query
    // expects, without the memory's bytes and never the letters "CR".
    QTest::newRow("status cut short") << "status()" << QByteArray("@X3") << "3 -  -  -  -  - "
                                      << "";
    // Seven characters still fill only six slots, the seventh dropped, while value stays empty.
    QTest::newRow("status of seven characters")
        << "status()" << QByteArray("@X1234567\r") << "1 - 2 - 3 - 4 - 5 - 6"
        << "";
    // The 0x03 takes a slot in the text and pushes out the 6, yet value skips it and holds all six
    // digits.
    QTest::newRow("status with a memory byte in it") << "status()"
                                                     << QByteArray("@X12\x03"
                                                                   "3456\r")
                                                     << "1 - 2 - \x03 - 3 - 4 - 5"
                                                     << "1 - 2 - 3 - 4 - 5 - 6";
    // An answer with nothing after @V shows only the letters CR in the panel.
    QTest::newRow("version without text") << "version()" << QByteArray("@V\r") << "CR"
                                          << "";
    // An answer for Y to a query for X still shows its text, but gives no value.
    QTest::newRow("position of another axis")
        << "position('X')" << QByteArray("@LY123\r") << "123\rCR"
        << "";
    // The text is what follows '@V,', then \r and the letters CR; value has neither.
    QTest::newRow("version") << "version()" << QByteArray("@V,SIM-1.0\r") << "SIM-1.0\rCR"
                             << "SIM-1.0";
    QTest::newRow("position") << "position('Z')" << QByteArray("@LZ-25\r") << "-25\rCR"
                              << "-25";
    // A lowercase x is no status answer, so the panel takes nothing.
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
    f.window.captions[Caption::StatusAnswer] = "old";
    f.window.captions[Caption::VersionAnswer] = "old";
    if (!reply.isEmpty())
        f.answerEveryFrame(reply.toStdString());
    const QJSValue exchange = f.evaluate(call);
    QVERIFY2(!exchange.isError(), qPrintable(exchange.toString()));
    QCOMPARE(exchange.property("text").toString(), text);
    QCOMPARE(exchange.property("value").toString(), value);
}

// Each call must be refused with an error holding message, and the test then requires that not a
// byte was written.
void TestScriptApi::wrongArgumentsSendNothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");

    QTest::newRow("vector value too long") << "vector(12345678, 0, 0)"
                                           << "at most 7 characters";
    QTest::newRow("vector mode") << "vector(1, 2, 3, 'sideways')"
                                 << "vector: the mode";
    // The frame has 31 characters, one more than the 30 allowed.
    QTest::newRow("frame too long") << "send('123456789012345678901234567890X')"
                                    << "at most 30";
    // A zero byte and code points above 255 cannot go out as single bytes and are refused.
    QTest::newRow("zero byte") << "send('@\\x00V')"
                               << "code 1 to 255";
    QTest::newRow("beyond Latin-1") << "send('\\u0100')"
                                    << "code 1 to 255";
    // Only 'CR' and 'EOF' are terminators; 'LF' is refused.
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
    // message need only appear somewhere in the error text.
    QVERIFY2(result.toString().contains(message), qPrintable(result.toString()));
    QCOMPARE(f.device.written, std::string());
}

// Values that plain JavaScript would convert are refused here. Each error must begin with the
// given text, so the short texts check only the error type and the start of the message.
void TestScriptApi::argumentsAreNeverConverted_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("error");

    const auto row = [](const char *call, const char *error) {
        QTest::newRow(call) << QString::fromLatin1(call) << QString::fromLatin1(error);
    };
    // The range error ends with the refused value as written: numbers in JavaScript's own form,
    // such as 1e20 as 100000000000000000000, and strings in quotes.
    const char *hzRange = "RangeError: startSpeed: hz must be a whole number from -2147483648 to "
                          "2147483647, not ";
    // Each temporary std::string lives until the end of its statement, by which time row has
    // copied it into a QString.
    row("startSpeed(NaN)", (std::string(hzRange) + "NaN").c_str());
    row("startSpeed(Infinity)", (std::string(hzRange) + "Infinity").c_str());
    row("startSpeed(-Infinity)", (std::string(hzRange) + "-Infinity").c_str());
    row("startSpeed(1e20)", (std::string(hzRange) + "100000000000000000000").c_str());
    row("startSpeed(2147483648)", (std::string(hzRange) + "2147483648").c_str());
    row("startSpeed(1.5)", (std::string(hzRange) + "1.5").c_str());
    // A numeric string beyond 32 bits gets the range error, not the type error.
    row("startSpeed('99999999999')", (std::string(hzRange) + "\"99999999999\"").c_str());
    row("startSpeed('abc')",
        "TypeError: startSpeed: hz must be a number, or a string of one, not \"abc\"");
    // Decimals, exponents, a wrong unit, and empty or sign-only strings are no whole numbers and
    // give the type error.
    row("startSpeed('1.5')", "TypeError: startSpeed: hz must be");
    row("startSpeed('15 ms')", "TypeError: startSpeed: hz must be");
    row("startSpeed('')", "TypeError: startSpeed: hz must be");
    row("startSpeed('-')", "TypeError: startSpeed: hz must be");
    row("startSpeed(true)",
        "TypeError: startSpeed: hz must be a number, or a string of one, not true");
    row("startSpeed([15])",
        "TypeError: startSpeed: hz must be a number, or a string of one, not an object");
    row("rampLength('2e3')", "TypeError: rampLength: ms must be");
    row("endSpeed(600, NaN)", "RangeError: endSpeed: brakeAngle must be");
    // Vector axes take whole numbers from -999999 to 9999999, the values of at most seven
    // characters.
    row("vector(1.7, 0, 0)",
        "RangeError: vector: x must be a whole number from -999999 to 9999999");
    row("vector(0, 0, -1234567)", "RangeError: vector: z must be");
    row("stream(1.5)", "RangeError: stream: the count must be a whole number from 0 to 100000000");
    // The stream count must be a number; even the string '3' is refused.
    row("stream('3')", "TypeError: stream: the count must be a number, not \"3\"");
    row("stream(2, {stallMs: 'soon'})",
        "TypeError: stream: stallMs must be a number, not \"soon\"");
    row("stream(2, {stallMs: NaN})", "RangeError: stream: stallMs must be");
    row("stream(2, {x: 'abc'})", "TypeError: stream: x must be true or false, not \"abc\"");
    row("stream(48, {x: 10, y: -5, z: 1})", "TypeError: stream: x must be true or false, not 10");
    row("stream(2, {pace: 1.5})",
        "RangeError: stream: the pace must be a whole number from 1 to 60000");
    row("stream(2, {pace: true})",
        "TypeError: stream: the pace must be \"ack\" or a number of milliseconds, not true");
    // Option names must match exactly: stallMS is unknown, and the error lists the six options
    // stream takes.
    row("stream(2, {stallMS: 500})",
        "TypeError: stream: unknown option 'stallMS' (it takes x, y, z, pace, stallMs, allow)");
    row("stream(2, 'ack')", "TypeError: stream: the options must be an object");
    row("referenceRun({x: 1})", "TypeError: referenceRun: x must be true or false, not 1");
    row("referenceRun([true])", "TypeError: referenceRun: the options must be an object");
    row("endSpeed(600, 0, {vectorRun: 'no'})",
        "TypeError: endSpeed: vectorRun must be true or false");
    row("sleep(Infinity)",
        "RangeError: sleep: ms must be a number from 0 to 2147483647, not Infinity");
    row("sleep(-1)", "RangeError: sleep: ms must be");
    row("waitEmpty('1000')", "TypeError: waitEmpty: ms must be a number, not \"1000\"");
    // The options of the last argument: `allow` alone, a list of outcome words.
    row("startSpeed(200, {alow: ['refused']})",
        "TypeError: startSpeed: unknown option 'alow' (the last argument takes allow)");
    row("startSpeed(200, {allow: 'refused'})",
        "TypeError: startSpeed: allow must be an array of outcomes");
    // allow takes outcome words only; a misspelt word, a made-up one or a number is refused.
    row("halt({allow: ['refuse']})", "TypeError: halt: allow: \"refuse\" is no outcome");
    row("referenceRun({x: false, allow: [3]})", "TypeError: referenceRun: allow: 3 is no outcome");
    row("vector(1, 2, 3, 'relative', {allow: ['stalled']})",
        "TypeError: vector: allow: \"stalled\" is no outcome");
    row("stream(1, {allow: ['stopped']})", "TypeError: stream: allow: \"stopped\" is no outcome");
    // Only stream takes options such as pace; the last argument of the other commands takes allow
    // alone.
    row("send('@V', 'CR', {pace: 1})",
        "TypeError: send: unknown option 'pace' (the last argument takes allow)");
}

void TestScriptApi::argumentsAreNeverConverted()
{
    QFETCH(QString, call);
    QFETCH(QString, error);
    Fixture f;
    f.answerEveryFrame(kAck);
    const QJSValue result = f.evaluate(call);
    QVERIFY(result.isError());
    QVERIFY2(result.toString().startsWith(error), qPrintable(result.toString()));
    QCOMPARE(f.device.written, std::string());
    // Refusing an argument also lets no time pass on the clock, so no wait started.
    QCOMPARE(f.console.clock().milliseconds(), 0);
}

void TestScriptApi::staleBytesBelongToNoCommand_data()
{
    // Bytes waiting before the first command; then a first command whose own answer comes at
    // once or not at all, and bytes that arrive `lateMs` after its frame; then, `gapMs` later,
    // the second command, which answers at once.
    QTest::addColumn<QByteArray>("early");
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("firstAnswered");
    QTest::addColumn<QByteArray>("late");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("stale");
    QTest::addColumn<bool>("fullAfter");

    // With no first command, the OK\r waiting from before is the stale part of the version query's
    // exchange.
    QTest::newRow("reply left by an earlier run")
        << QByteArray("OK\r") << QString() << false << QByteArray() << 0 << 0 << "version()"
        << QByteArray("OK\r") << false;
    // startSpeed's wait ends in silence at 3000 ms; its OK arrives at 3500 and is still waiting
    // when version() goes out 1000 ms after that wait ended.
    QTest::newRow("reply after the wait ended in silence")
        << QByteArray() << "startSpeed(200)" << false << QByteArray("OK\r") << 3500 << 1000
        << "version()" << QByteArray("OK\r") << false;
    // One send carrying two commands gets the @V answer at once and the @X answer 1 ms later. That
    // second answer is stale to status(), which then gets its own @X answer.
    QTest::newRow("second reply to one send")
        << QByteArray() << "send('@V\\r@X')" << true << QByteArray("@X000000\r") << 1 << 10
        << "status()" << QByteArray("@X000000\r") << false;
    // The vector's OK with 0x03 fills the memory, and the 0x02 comes 250 ms later with no one
    // polling; status() meets it as stale, and memoryFull() reads false afterwards.
    QTest::newRow("memory empty while nobody polled")
        << QByteArray() << "vector(1, 0, 0)" << true << QByteArray("\x02\r") << 250 << 1000
        << "status()" << QByteArray("\x02\r") << false;
    // Stale bytes before a command of three frames are reported on its first exchange, as the
    // exchanges[0] check requires.
    QTest::newRow("stale before the first of several frames")
        << QByteArray("ERR\r") << QString() << false << QByteArray() << 0 << 0
        << "referenceOffset(5)" << QByteArray("ERR\r") << false;
}

void TestScriptApi::staleBytesBelongToNoCommand()
{
    QFETCH(QByteArray, early);
    QFETCH(QString, first);
    QFETCH(bool, firstAnswered);
    QFETCH(QByteArray, late);
    QFETCH(int, lateMs);
    QFETCH(int, gapMs);
    QFETCH(QString, second);
    QFETCH(QByteArray, stale);
    QFETCH(bool, fullAfter);

    Fixture f;
    // Gives each frame its own reply: the version and status answers for @V and @X, OK with 0x03
    // for a vector, and a plain OK for anything else.
    const auto answer = [](const std::string &frame) -> std::string {
        if (frame.starts_with("@V"))
            return "@V,SIM-1.0\r";
        if (frame.starts_with("@X"))
            return "@X000000\r";
        return frame.starts_with("L1") ? "OK\x03\r" : "OK\r";
    };
    f.device.queue(early.toStdString());
    int frames = 0;
    // Only the first frame may go unanswered, as firstAnswered says; the late bytes are scheduled
    // lateMs after that first frame.
    f.device.onWrite = [&](const std::string &frame) {
        if (++frames > 1 || firstAnswered)
            f.device.queue(answer(frame));
        if (frames == 1 && !late.isEmpty())
            f.device.arrive(lateMs, late.toStdString());
    };
    QString firstReply;
    if (!first.isEmpty()) {
        const QJSValue result = f.evaluate(first);
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QCOMPARE(result.property("stale").toString(), QString());
        firstReply = result.property("reply").toString();
    } else {
        // With no first command, frames starts at 1, so the second command's frame counts as the
        // second: it is answered and schedules no late bytes.
        frames = 1;
    }
    // gapMs of idle time passes on the clock between the two commands.
    f.clock.advance(gapMs);

    const QJSValue result = f.evaluate(second);
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(result.property("stale").toString(), QString::fromLatin1(stale));
    QCOMPARE(result.property("exchanges").property(0).property("stale").toString(),
             QString::fromLatin1(stale));
    // The second command got its own answer, and it was acknowledged.
    const QString ownReply = QString::fromLatin1(answer(f.device.frames.back()));
    QCOMPARE(result.property("reply").toString(), ownReply);
    QCOMPARE(result.property("outcome").toString(), "acknowledged");
    QCOMPARE(f.evaluate("memoryFull()").toBool(), fullAfter);

    // The log has the stale bytes once, as such; every byte read belongs to a reply.
    QString staleLogged;
    QString read;
    // Stale bytes must appear once as a stale event and never among the incoming reads; the reads
    // must add up to the first reply followed by each exchange's reply in turn.
    for (const QJsonObject &record : f.log) {
        if (record.value("event") == "stale")
            staleLogged += record.value("text").toString();
        if (record.value("direction") == "in")
            read += record.value("text").toString();
    }
    QCOMPARE(staleLogged, QString::fromLatin1(stale));
    QString replies = firstReply;
    const QJSValue exchanges = result.property("exchanges");
    for (int i = 0; i < exchanges.property("length").toInt(); ++i)
        replies += exchanges.property(quint32(i)).property("reply").toString();
    QCOMPARE(read, replies);
}

void TestScriptApi::sleepPollsAFullMemory()
{
    Fixture f;
    // Each write is answered with OK and 0x03 at once, and 0x02 is scheduled 500 ms later.
    f.device.onWrite = [&f](const std::string &) {
        f.device.queue("OK\x03\r");
        f.device.arrive(500, "\x02\r");
    };
    QVERIFY(f.evaluate("vector(1, 0, 0).memory === 'full' && memoryFull()").toBool());
    const int64_t start = f.clock.now;
    // The 0x02 is due at 500 ms, so a 200 ms wait ends at its limit with the memory still full.
    QVERIFY(!f.evaluate("waitEmpty(200)").toBool());
    QCOMPARE(f.clock.now - start, 200);
    // Polls fall on multiples of 40 ms from start: 480 comes before the 0x02, and 520 = 13 × 40 is
    // the first poll after it.
    QVERIFY(f.evaluate("waitEmpty(1000)").toBool());
    // The window's polling reads every 40 ms: the 0x02 is seen at the first tick after it.
    QCOMPARE(f.clock.now - start, 520);
    QCOMPARE(f.window.panels[StatusPanel::Memory], "leer");
    QVERIFY(!f.evaluate("memoryFull()").toBool());
}

// On a closed port, waitPortOpen uses its whole 500 ms and returns false; on an open one it
// returns true at once, with the clock still at 0.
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
    // Vectors 3, 6 and 9 fill the memory, and vector 4 is refused while filling it again, so the
    // four fills come at vectors 3, 4, 6 and 9.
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
    // Nine sent, and eight acknowledged because only vector 4 is refused; sentWhileFull 0 means
    // the stream waited out each fill before the next vector.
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
    // The stream leaves continuous mode off when it ends.
    QCOMPARE(f.console.state.continuousMode, 0);
}

// Replies are taken in turn and repeated when the list has fewer than four, so a single reply
// answers every vector.
void TestScriptApi::streamTallySaysWhatEachReplyWas_data()
{
    // The replies to four vectors, in turn.
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<int>("acknowledged");
    QTest::addColumn<int>("refused");
    QTest::addColumn<int>("noCr");
    QTest::addColumn<int>("unacknowledged");
    // The vectors by their outcome, as the stream's `outcomes` gives them.
    QTest::addColumn<QString>("outcomes");

    QTest::newRow("all acknowledged") << QStringList{"OK\r", "OK\r", "OK\r", "OK\r"} << 4 << 0 << 0
                                      << 0 << "{\"acknowledged\":4}";
    // 'OK' without CR counts as no CR, and an empty reply sends nothing, which counts as no
    // acknowledgment.
    QTest::newRow("one of each")
        << QStringList{"OK\r", "ERR\r", "OK", ""} << 1 << 1 << 1 << 1
        << "{\"acknowledged\":1,\"refused\":1,\"no CR\":1,\"no acknowledgment\":1}";
    QTest::newRow("no CR ever") << QStringList{"OK", "OK", "OK", "OK"} << 0 << 0 << 4 << 0
                                << "{\"no CR\":4}";
    // A byte before the OK makes a wrong reply, counted as unacknowledged, like silence.
    QTest::newRow("garbage before each OK")
        << QStringList{"\x80OK\r"} << 0 << 0 << 0 << 4 << "{\"wrong reply\":4}";
    // A 0x02 before or after ERR does not hide the refusal.
    QTest::newRow("refused with the memory byte")
        << QStringList{"ERR\x02\r",
                       "ERR\r",
                       "OK\r",
                       "\x02"
                       "ERR\r"}
        << 1 << 3 << 0 << 0 << "{\"acknowledged\":1,\"refused\":3}";
}

void TestScriptApi::streamTallySaysWhatEachReplyWas()
{
    QFETCH(QStringList, replies);
    QFETCH(int, acknowledged);
    QFETCH(int, refused);
    QFETCH(int, noCr);
    QFETCH(int, unacknowledged);
    QFETCH(QString, outcomes);

    Fixture f;
    int vectors = 0;
    f.device.onWrite = [&](const std::string &) {
        // vectors++ % replies.size() picks the replies in turn and wraps round.
        f.device.queue(replies.at(vectors++ % replies.size()).toStdString());
    };
    const QJSValue result = f.evaluate("stream(4, {pace: 'ack'})");
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    // outcomes is compared as JSON text, so its keys must come in the row's order, not merely with
    // the same counts.
    QCOMPARE(f.engine.evaluate("JSON.stringify").call({result.property("outcomes")}).toString(),
             outcomes);
    QCOMPARE(result.property("sent").toInt(), 4);
    QCOMPARE(result.property("acknowledged").toInt(), acknowledged);
    QCOMPARE(result.property("refused").toInt(), refused);
    QCOMPARE(result.property("noCr").toInt(), noCr);
    QCOMPARE(result.property("unacknowledged").toInt(), unacknowledged);
}

QTEST_GUILESS_MAIN(TestScriptApi)
#include "tst_script_api.moc"
