// SPDX-License-Identifier: GPL-3.0-or-later
// A pass means that every answer the test expected was seen: the ways that drova-run passed
// falsely before, each now a failure or an error that gives its reason. Commands that were never
// acknowledged, limits that are undefined, late and wrong replies, tests that never ran, the
// measurements a test declares, and the outcome words of machine output.
#include "script_verdicts.h"

#include <QTest>

using namespace drova::test;

namespace {

// The time limit in milliseconds that each row's run is given. At 120000 ms (two minutes) it is
// far longer than the 3000 ms acknowledgment waits that several rows expect.
constexpr int kRunTimeoutMs = 120000;
// The same name goes into the --replay option and into the file that verdicts() hands to
// runSimulatedScript, so the option names the log that the row supplies.
const QString kReplayLog = QStringLiteral("replay.jsonl");

// A wire log in which each frame was answered with its reply: what `--replay` answers.
QByteArray replayLog(const QList<QPair<QByteArray, QByteArray>> &answers)
{
    // Each pair adds three JSON lines: the frame sent ("out"), the reply received ("in") and an
    // exchange event with wait_ms 1. Two pairs therefore make six lines.
    QByteArray log;
    for (const auto &[frame, reply] : answers) {
        // toHex(' ') writes each byte as two hex digits with spaces between them, so "@B\r"
        // becomes "40 42 0d". CR and the 0x01 byte therefore never appear raw inside the JSON
        // string.
        log += "{\"direction\":\"out\",\"hex\":\"" + frame.toHex(' ') + "\"}\n";
        log += "{\"direction\":\"in\",\"hex\":\"" + reply.toHex(' ') + "\"}\n";
        log += "{\"event\":\"exchange\",\"wait_ms\":1}\n";
    }
    return log;
}

} // namespace

// Each row of verdicts_data() is one script run through drova-run, with the exit code, TAP lines,
// standard error and counts that the row expects.
class TestRunExpectations : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
};

void TestRunExpectations::verdicts_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("options");
    // The controller's answers, with --replay; empty: the simulated controller's own.
    QTest::addColumn<QByteArray>("replay");
    QTest::addColumn<int>("exitCode");
    // Lines expected on standard output, both the TAP result lines and the "#" diagnostics.
    QTest::addColumn<QStringList>("tap");
    QTest::addColumn<QByteArray>("err");
    // Four numbers separated by spaces, handed to verdictProblem unchanged together with the exit
    // code, TAP lines and standard error.
    QTest::addColumn<QString>("counts");

    // Every row run with this option expects "no acknowledgment after 3000 ms" for each command it
    // sends.
    const QStringList silent{"--fault-silent"};
    const QStringList none;
    // Only useful together with a non-empty replay column, because verdicts() writes kReplayLog
    // only then.
    const QStringList replay{"--replay", kReplayLog};
    const QByteArray noReplay;

    // 1. A command that was never acknowledged.
    QTest::newRow("commands never acknowledged")
        << QByteArray("test('settings', function () { startSpeed(200); rampLength(250); });\n")
        << silent << noReplay << 1
        << QStringList{"not ok 1 - settings",
                       "# script.js:1: startSpeed(200): no acknowledgment after 3000 ms",
                       "# script.js:1: rampLength(250): no acknowledgment after 3000 ms"}
        << QByteArray() << "1 1 0 0";
    // Naming "no acknowledgment" in allow turns the silence into a returned outcome that the
    // script logs. The test passes and the run exits 0, with no failure counted.
    QTest::newRow("the silence that a test allows")
        << QByteArray("test('s', function () {\n"
                      "  log(startSpeed(200, {allow: ['no acknowledgment']}).outcome);\n"
                      "});\n")
        << silent << noReplay << 0 << QStringList{"# no acknowledgment", "ok 1 - s"} << QByteArray()
        << "1 0 0 0";
    // A command outside any test() makes the run bail out with exit 2. The TAP line carries no
    // "script.js:1:" prefix, but standard error does.
    QTest::newRow("a command outside the tests")
        << QByteArray("halt();\ntest('t', function () {});\n") << silent << noReplay << 2
        << QStringList{"Bail out! halt(): no acknowledgment after 3000 ms"}
        << QByteArray("script.js:1: halt(): no acknowledgment after 3000 ms") << "2 0 1 1";
    // An allow word that is not an outcome is a TypeError inside the test. The message lists every
    // accepted word, and the third count becomes 1 rather than the second.
    QTest::newRow("an outcome that is no word")
        << QByteArray("test('t', function () {\n  halt({allow: ['refuse']});\n});\n") << none
        << noReplay << 1
        << QStringList{"# script.js:2: TypeError: halt: allow: \"refuse\" is no outcome (they are "
                       "\"acknowledged\", \"refused\", \"wrong reply\", \"late reply\", \"no CR\", "
                       "\"no acknowledgment\", \"memory full\", \"cut at the reply cap\", "
                       "\"device failed\", \"port closed\")"}
        << QByteArray() << "1 0 1 0";

    // 2. Limits that are undefined, a name measured twice, a declared measurement not taken.
    QTest::newRow("limits that are undefined")
        << QByteArray("var L = {};\n"
                      "test('a', function () { measure('X travel', 123456, "
                      "{min: L.travelmin, max: L.travelmax}); });\n"
                      "test('b', function () { measure('e', 1, {equals: undefined}); });\n"
                      "test('c', function () { measure('o', 1, {oneOf: null}); });\n")
        << none << noReplay << 1
        << QStringList{"# script.js:2: TypeError: measure: X travel: min must be a number, not "
                       "undefined",
                       "# script.js:3: TypeError: measure: e: equals must be a number, a string "
                       "or a boolean, not undefined",
                       "# script.js:4: TypeError: measure: o: oneOf must be an array of at "
                       "least one value, not null"}
        << QByteArray() << "3 0 3 0";
    QTest::newRow("a name measured twice")
        << QByteArray("test('t', function () {\n  measure('x', 1);\n  measure('x', 2);\n});\n")
        << none << noReplay << 1
        << QStringList{"# script.js:3: Error: measure: x: measured twice in this test"}
        << QByteArray() << "1 0 1 0";
    QTest::newRow("a declared measurement never taken")
        << QByteArray("test('t', function () {\n"
                      "  measure('X travel', 400, {min: 398, max: 402});\n"
                      "}, {measurements: ['X travel', 'firmware']});\n")
        << none << noReplay << 1
        << QStringList{"not ok 1 - t", "# script.js:1: firmware: not measured"} << QByteArray()
        << "1 1 0 0";

    // 3. A late reply, and acknowledgments that a station does not take.
    QTest::newRow("a late reply")
        << QByteArray("test('late', function () { version(); startSpeed(200); });\n")
        << QStringList{"--fault-delay", "3020"} << noReplay << 1
        << QStringList{"# script.js:1: version(): no acknowledgment after 3000 ms",
                       "# script.js:1: startSpeed(200): late reply to @V: \"@V,SIM-1.0\\r\""}
        << QByteArray() << "1 1 0 0";
    // The startSpeed frame is answered "OKAY\r" and the halt frame "@B\r" a bare CR. The next
    // three rows share this log.
    const QByteArray okay = replayLog({{"#S200\x01", "OKAY\r"}, {"@B\r", "\r"}});
    // With --ack OK only that exact text acknowledges, so "OKAY\r" is a wrong reply.
    QTest::newRow("OKAY, where the station requires OK")
        << QByteArray("test('s', function () { startSpeed(200); });\n")
        << replay + QStringList{"--ack", "OK"} << okay << 1
        << QStringList{"# script.js:1: startSpeed(200): wrong reply \"OKAY\\r\""} << QByteArray()
        << "1 1 0 0";
    // The same log without --ack passes with exit 0, because then any text acknowledges.
    QTest::newRow("OKAY, where any text acknowledges")
        << QByteArray("test('s', function () { startSpeed(200); });\n") << replay << okay << 0
        << QStringList{"ok 1 - s"} << QByteArray() << "1 0 0 0";
    // A reply that is CR alone acknowledges nothing even without --ack, so halt() fails on it.
    QTest::newRow("a bare CR") << QByteArray("test('h', function () { halt(); });\n") << replay
                               << okay << 1
                               << QStringList{"# script.js:1: halt(): wrong reply \"\\r\""}
                               << QByteArray() << "1 1 0 0";

    // 4. Answers that do not fit their command.
    QTest::newRow("answers that do not fit their command")
        << QByteArray("test('position', function () { log(JSON.stringify(position('X').value)); "
                      "});\n"
                      "test('status', function () { status(); });\n"
                      "test('version', function () {\n"
                      "  expect(version().value === '', 'not empty');\n"
                      "});\n"
                      "test('signal', function () { signal(false); });\n")
        << replay
        << replayLog({{"@LX\r", "@LY123\r"},
                      {"@X\r", "@X1\r"},
                      {"@V\r", "@V\r"},
                      {QByteArray("A00\x01"), QByteArray("\xF0\x78\x00\x4A\xA6\r", 6)}})
        << 1
        << QStringList{"# \"\"",
                       "# script.js:1: position(\"X\"): wrong reply \"@LY123\\r\"",
                       "# script.js:2: status(): wrong reply \"@X1\\r\"",
                       "ok 3 - version",
                       "# script.js:6: signal(false): wrong reply \"\\xf0x\\x00J\\xa6\\r\""}
        << QByteArray() << "4 3 0 0";

    // 5. Only plain functions are tests.
    QTest::newRow("a generator function as a test")
        << QByteArray("test('g', function* () { expect(false, 'x'); });\n") << none << noReplay << 2
        << QStringList{"Bail out! TypeError: test: fn must be a plain function, not a generator "
                       "function, whose body would never run"}
        << QByteArray("script.js:1: TypeError: test: fn must be a plain function") << "1 0 1 0";
    // A generator as teardown is rejected when teardown() is called, before any test runs, so the
    // run bails out with exit 2.
    QTest::newRow("a generator function as a teardown")
        << QByteArray("teardown(function* () { halt(); });\ntest('t', function () {});\n") << none
        << noReplay << 2
        << QStringList{"Bail out! TypeError: teardown: fn must be a plain function, not a "
                       "generator function, whose body would never run"}
        << QByteArray("script.js:1: TypeError: teardown: fn must be") << "1 0 1 0";
    // bind() hides the generator, so test() accepts the function. Only calling it reveals a
    // generator, which makes this an error of test 1 with exit 1 rather than a bail-out.
    QTest::newRow("a test that returns a generator")
        << QByteArray("test('b', (function* () { expect(false, 'x'); }).bind(null));\n") << none
        << noReplay << 1
        << QStringList{"not ok 1 - b",
                       "# script.js:1: TypeError: the function returned a generator, whose "
                       "body never ran"}
        << QByteArray() << "1 0 1 0";
}

// verdictProblem returns an empty string when the run matches the row, and otherwise a
// description, which QVERIFY2 prints as the failure message.
void TestRunExpectations::verdicts()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, replay);
    QFETCH(int, exitCode);
    QFETCH(QStringList, tap);
    QFETCH(QByteArray, err);
    QFETCH(QString, counts);

    QList<QPair<QString, QByteArray>> files;
    // Only replay rows get the log file. The others run against the simulated controller's own
    // answers.
    if (!replay.isEmpty())
        files.append({kReplayLog, replay});
    // DROVA_RUN_PATH is a macro naming the drova-run executable.
    const ScriptVerdict verdict
        = runSimulatedScript(QStringLiteral(DROVA_RUN_PATH), script, options, kRunTimeoutMs, files);
    const QString problem = verdictProblem(verdict, exitCode, tap, err, counts);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// No GUI is needed: the tests only start processes and compare their output.
QTEST_GUILESS_MAIN(TestRunExpectations)
#include "tst_run_expectations.moc"
