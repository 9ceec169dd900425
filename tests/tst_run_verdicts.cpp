// SPDX-License-Identifier: GPL-3.0-or-later
// The verdict of drova-run on scripts that go wrong in every way a script can: each run's exit
// code, TAP stream, stderr and JUnit report, the report's counts checked against its elements.
#include "script_verdicts.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace drova::test;

namespace {

// Runs drova-run on small scripts and checks the whole verdict of each run. verdicts_data builds
// one row per script: command-line options, expected exit code, expected TAP lines, expected
// stderr and the JUnit report's four counts. verdicts hands each row's run to verdictProblem,
// whose empty answer means the run matched. Across the rows, exit code 0 means every test passed,
// 1 that a test failed or erred, and 2 that the run itself stopped: a bail-out, a script that does
// not load, or no tests. asyncFunctions probes the engine before choosing what to expect, and
// outputOfTheTestsInJunit reads the report's XML itself to see where each test's output lands.
constexpr int kRunTimeoutMs = 120000;

// Runs one script through runSimulatedScript with the drova-run binary named at build time,
// allowing kRunTimeoutMs, two minutes, for the run; the rows that test time-outs pass one second
// and so finish long before that.
ScriptVerdict runScript(const QByteArray &script, const QStringList &options)
{
    return runSimulatedScript(QStringLiteral(DROVA_RUN_PATH), script, options, kRunTimeoutMs);
}

} // namespace

// Qt Test slots: QTest calls verdicts once for each row of verdicts_data, while asyncFunctions and
// outputOfTheTestsInJunit run once each.
class TestRunVerdicts : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void asyncFunctions();
    void outputOfTheTestsInJunit();
};

// The counts column is four numbers in the order tests, failures, errors, skipped. Across the
// rows, a failed expect, a measurement outside its limits and a per-test time-out count as
// failures. Exceptions, rejections, promises that never settle, refused arguments and a memory
// overrun count as errors.
void TestRunVerdicts::verdicts_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    // Lines of the TAP stream, in this order.
    QTest::addColumn<QStringList>("tap");
    QTest::addColumn<QByteArray>("err");
    // The JUnit report's tests, failures, errors and skipped.
    QTest::addColumn<QString>("counts");

    // none runs with default options; oneSecond shortens the per-test time-out to one second, so
    // the endless loops and long sleeps below end quickly.
    const QStringList none;
    const QStringList oneSecond{"--timeout", "1"};

    // A test that returns a promise is judged once the promise settles; the expect in the then
    // callback runs and passes.
    QTest::newRow("promise pass") << QByteArray(
        "test('p', function () {\n"
        "  return Promise.resolve(1).then(function (v) { expect(v === 1, 'v'); });\n"
        "});\n") << none << 0 << QStringList{"1..1", "ok 1 - p"}
                                  << QByteArray() << "1 0 0 0";
    QTest::newRow("promise failure")
        << QByteArray("test('p', function () {\n"
                      "  Promise.resolve().then(function () {\n"
                      "    expect(false, 'in then');\n"
                      "  });\n"
                      "});\n"
                      "test('q', function () {});\n")
        << none << 1 << QStringList{"not ok 1 - p", "# script.js:3: in then", "ok 2 - q"}
        << QByteArray() << "2 1 0 0";
    // A returned promise that rejects is an error, not a failure (counts 1 0 1 0), and the
    // diagnostic puts 'rejected:' before the reason.
    QTest::newRow("rejected test")
        << QByteArray("test('r', function () {\n  return Promise.reject(new Error('no'));\n});\n")
        << none << 1 << QStringList{"not ok 1 - r", "# script.js:2: rejected: Error: no"}
        << QByteArray() << "1 0 1 0";
    QTest::newRow("unhandled rejection in a test")
        << QByteArray("test('u', function () {\n"
                      "  Promise.resolve().then(function () {\n"
                      "    throw new TypeError('lost');\n"
                      "  });\n"
                      "});\n")
        << none << 1
        << QStringList{"not ok 1 - u", "# script.js:3: unhandled rejection: TypeError: lost"}
        << QByteArray() << "1 0 1 0";
    // The callback returns a rejected promise, so the promise that then made adopts the rejection;
    // nothing handles it, and it is reported like a thrown one. The row lists only the diagnostic
    // line.
    QTest::newRow("rejection adopted by a callback")
        << QByteArray("test('a', function () {\n"
                      "  Promise.resolve().then(function () {\n"
                      "    return Promise.reject(new Error('adopted'));\n"
                      "  });\n"
                      "});\n")
        << none << 1 << QStringList{"# script.js:3: unhandled rejection: Error: adopted"}
        << QByteArray() << "1 0 1 0";
    // catch handles the rejection, so the test passes and nothing is reported.
    QTest::newRow("handled rejection")
        << QByteArray("test('h', function () {\n"
                      "  return Promise.reject(new Error('x')).catch(function () {});\n"
                      "});\n")
        << none << 0 << QStringList{"ok 1 - h"} << QByteArray() << "1 0 0 0";
    QTest::newRow("unhandled rejection outside the tests")
        << QByteArray("Promise.reject(new Error('top'));\ntest('t', function () {});\n") << none
        << 2 << QStringList{"Bail out! unhandled rejection: Error: top"}
        << QByteArray("script.js:1: unhandled rejection: Error: top") << "2 0 1 1";
    QTest::newRow("promise that never settles")
        << QByteArray("test('n', function () {\n  return new Promise(function () {});\n});\n")
        << none << 1
        << QStringList{"not ok 1 - n", "# script.js:1: the promise that it returned never settled"}
        << QByteArray() << "1 0 1 0";
    // Callbacks queued by the script body have run before the first test starts, so ran is already
    // true inside it.
    QTest::newRow("top-level promise callbacks run")
        << QByteArray("var ran = false;\n"
                      "Promise.resolve().then(function () { ran = true; });\n"
                      "test('t', function () { expect(ran, 'not run'); });\n")
        << none << 0 << QStringList{"ok 1 - t"} << QByteArray() << "1 0 0 0";
    QTest::newRow("failure in a promise callback outside the tests")
        << QByteArray("Promise.resolve().then(function () {\n"
                      "  expect(false, 'late');\n"
                      "});\n"
                      "test('t', function () {});\n")
        << none << 2 << QStringList{"Bail out! late"} << QByteArray("script.js:2: late")
        << "2 0 1 1";
    // Scripts that declare no test: an empty one, a comment only, and a variable only. Each is a
    // run error with exit 2 and no TAP lines, yet the report still holds one errored entry, counts
    // 1 0 1 0.
    const std::pair<const char *, const char *> noTests[]
        = {{"empty", ""}, {"a comment", "// only a comment\n"}, {"a variable", "var x = 1;\n"}};
    for (const auto &[name, script] : noTests) {
        QTest::addRow("no tests: %s", name) << QByteArray(script) << none << 2 << QStringList{}
                                            << QByteArray("no tests in ") << "1 0 1 0";
    }
    // A failed expect at the top level bails out, and stderr puts the program's name before the
    // location.
    QTest::newRow("failed expect at the top level")
        << QByteArray("test('a', function () {});\nexpect(false, 'x');\n") << none << 2
        << QStringList{"Bail out! x"} << QByteArray("drova-run: script.js:2: x") << "2 0 1 1";
    QTest::newRow("exception in a function at the top level")
        << QByteArray("function f() {\n  throw new Error('deep');\n}\nf();\n"
                      "test('a', function () {});\n")
        << none << 2 << QStringList{"Bail out! Error: deep"}
        << QByteArray("script.js:2: Error: deep\n  at f (script.js:2)\n  at script.js:4\n")
        << "1 0 1 0";
    QTest::newRow("thrown string at the top level")
        << QByteArray("\nthrow 's';\n") << none << 2 << QStringList{"Bail out! exception: s"}
        << QByteArray("script.js:2: exception: s") << "1 0 1 0";
    // test needs a function as its second argument; without one the script is refused before any
    // test runs.
    QTest::newRow("test without a function")
        << QByteArray("test('x');\n") << none << 2 << QStringList{}
        << QByteArray("script.js:1: TypeError: test: fn must be a function") << "1 0 1 0";
    // A script that does not parse runs nothing, and stderr reports the SyntaxError at its line.
    QTest::newRow("syntax error") << QByteArray("test('a', function () {\n  var x = ;\n});\n")
                                  << none << 2 << QStringList{}
                                  << QByteArray("script.js:2: SyntaxError") << "1 0 1 0";
    QTest::newRow("failure in a helper names the test's line")
        << QByteArray("function check(v) {\n"
                      "  expect(v, 'v false');\n"
                      "}\n"
                      "test('a', function () {\n"
                      "  check(false);\n"
                      "});\n")
        << none << 1
        << QStringList{"not ok 1 - a",
                       "# script.js:2: v false",
                       "#   at check (script.js:2)",
                       "#   at script.js:5"}
        << QByteArray() << "1 1 0 0";
    // With one second per test, the endless loop is cut off and reported as a failure, and the
    // following test still runs and passes.
    QTest::newRow("endless loop times out, the run goes on")
        << QByteArray("test('loop', function () { while (true) {} });\n"
                      "test('next', function () {});\n")
        << oneSecond << 1
        << QStringList{"not ok 1 - loop", "# script.js:1: timed out after 1 s", "ok 2 - next"}
        << QByteArray() << "2 1 0 0";
    // A sleep of an hour is cut off by the same per-test limit as a busy loop.
    QTest::newRow("long sleep times out")
        << QByteArray("test('sleep', function () { sleep(3600000); });\n"
                      "test('next', function () {});\n")
        << oneSecond << 1
        << QStringList{"not ok 1 - sleep", "# script.js:1: timed out after 1 s", "ok 2 - next"}
        << QByteArray() << "2 1 0 0";
    // 100000 vectors paced at 50 ms would take 100000 × 50 ms = 5000 s; the one-second limit ends
    // the test long before that.
    QTest::newRow("endless stream times out")
        << QByteArray("test('s', function () { stream(100000, {pace: 50}); });\n") << oneSecond << 1
        << QStringList{"# script.js:1: timed out after 1 s"} << QByteArray() << "1 1 0 0";
    // The per-test limit also holds for the script body: a loop before any test bails out with
    // exit 2.
    QTest::newRow("top level times out")
        << QByteArray("while (true) {}\ntest('t', function () {});\n") << oneSecond << 2
        << QStringList{"Bail out! timed out after 1 s"} << QByteArray("timed out after 1 s")
        << "1 0 1 0";
    // --run-timeout bounds the whole run rather than one test. Test a gets its own diagnostic and,
    // unlike a per-test time-out, counts as an error. The run then bails out, so b never appears
    // in the TAP stream and the counts show one skipped.
    QTest::newRow("run times out") << QByteArray("test('a', function () { sleep(3600000); });\n"
                                                 "test('b', function () {});\n")
                                   << QStringList{"--run-timeout", "1"} << 2
                                   << QStringList{"not ok 1 - a",
                                                  "# script.js:1: the run timed out after 1 s",
                                                  "Bail out! the run timed out after 1 s"}
                                   << QByteArray() << "2 0 1 1";
    // The teardown function runs after each test and once more after the last, three times for two
    // tests. Its log line comes before the test's result line, and stop() inside it gets an
    // acknowledged exchange from the simulated device.
    QTest::newRow("teardown after every test and at the end")
        << QByteArray("teardown(function () { log('down ' + stop().outcome); });\n"
                      "test('a', function () {});\n"
                      "test('b', function () { expect(false, 'f'); });\n")
        << none << 1
        << QStringList{"# down acknowledged",
                       "ok 1 - a",
                       "# down acknowledged",
                       "not ok 2 - b",
                       "# script.js:3: f",
                       "# down acknowledged"}
        << QByteArray() << "2 1 0 0";
    // Teardown still runs after a test cut off by its time-out, and once more at the end.
    QTest::newRow("teardown after a time-out")
        << QByteArray("teardown(function () { log('down'); });\n"
                      "test('a', function () { while (true) {} });\n")
        << oneSecond << 1 << QStringList{"# down", "not ok 1 - a", "# down"} << QByteArray()
        << "1 1 0 0";
    // A teardown that throws is an error on the test it followed and ends the run with exit 2. The
    // counts 2 0 2 0 hold a second errored entry beside test a.
    QTest::newRow("failing teardown")
        << QByteArray("teardown(function () { throw new Error('td'); });\n"
                      "test('a', function () {});\n")
        << none << 2
        << QStringList{"not ok 1 - a",
                       "# script.js:1: teardown: Error: td",
                       "Bail out! teardown: Error: td"}
        << QByteArray("script.js:1: teardown: Error: td") << "2 0 2 0";
#if !defined(__SANITIZE_ADDRESS__)
    // Doubling a one-character string reaches 2^28 characters after 28 passes, so the limit is hit
    // quickly. The test errs with the limit named, and the next test still runs and passes.
    QTest::newRow("memory exhausted by a test")
        << QByteArray("test('m', function () { var s = 'x'; while (true) s += s; });\n"
                      "test('after', function () {});\n")
        << QStringList{"--max-memory", "256"} << 1
        << QStringList{"not ok 1 - m",
                       "# script.js:1: the memory limit of 256 MiB was exceeded",
                       "ok 2 - after"}
        << QByteArray() << "2 0 1 0";
#else
    // AddressSanitizer keeps freed memory in quarantine: the memory stays past the limit after
    // the test, and the run ends.
    QTest::newRow("memory exhausted by a test")
        << QByteArray("test('m', function () { var s = 'x'; while (true) s += s; });\n"
                      "test('after', function () {});\n")
        << QStringList{"--max-memory", "256"} << 2
        << QStringList{"not ok 1 - m",
                       "# script.js:1: the memory limit of 256 MiB was exceeded",
                       "Bail out! the memory stays above the limit of 256 MiB"}
        << QByteArray() << "3 0 2 1";
#endif
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the address space stays whole, and the allocation succeeds.
    QTest::newRow("one allocation beyond the memory")
        << QByteArray("test('huge', function () { var s = 'x'.repeat(1 << 30); });\n"
                      "test('after', function () {});\n")
        << QStringList{"--max-memory", "64"} << 2
        << QStringList{"not ok 1 - huge",
                       "Bail out! out of memory: the script engine cannot go on, and no teardown "
                       "runs"}
        << QByteArray() << "2 0 1 1";
#endif
    // console.log, warn and error all write TAP comment lines as log does, their arguments joined
    // by single spaces: 'a', 1, true gives '# a 1 true'.
    QTest::newRow("console writes as log does")
        << QByteArray("test('c', function () {\n"
                      "  console.log('a', 1, true);\n"
                      "  console.warn('w');\n"
                      "  console.error('e');\n"
                      "});\n")
        << none << 0 << QStringList{"# a 1 true", "# w", "# e", "ok 1 - c"} << QByteArray()
        << "1 0 0 0";
    QTest::newRow("measurements, one outside its limits")
        << QByteArray("test('travel', function () {\n"
                      "  var inside = measure('Y travel', 400, {min: 398, max: 402});\n"
                      "  log('verdict ' + inside);\n"
                      "  measure('X travel', 395, {min: 398, max: 402, unit: 'steps'});\n"
                      "});\n")
        << none << 1
        << QStringList{"# measured Y travel 400, limits 398 to 402: pass",
                       "# verdict true",
                       "# measured X travel 395 steps, limits 398 to 402: fail",
                       "not ok 1 - travel",
                       "# script.js:4: X travel 395 steps, limits 398 to 402"}
        << QByteArray() << "1 1 0 0";
    // Limits are not converted: a min given as the string '0' throws a TypeError, which counts as
    // an error rather than a failure.
    QTest::newRow("wrong limits throw")
        << QByteArray("test('t', function () {\n  measure('x', 1, {min: '0'});\n});\n") << none << 1
        << QStringList{"not ok 1 - t",
                       "# script.js:2: TypeError: measure: x: min must be a "
                       "number, not \"0\""}
        << QByteArray() << "1 0 1 0";
    QTest::newRow("a measurement outside the tests")
        << QByteArray("measure('x', 1);\ntest('t', function () {});\n") << none << 2
        << QStringList{"Bail out! Error: measure: only a test measures; call it inside one"}
        << QByteArray("script.js:1: Error: measure: only a test measures") << "1 0 1 0";
    // The unit object carries serial, station and operator from the command line, plus a port of
    // COM1 that no option gave. The script may change serial, and later reads see the new value.
    QTest::newRow("the unit as the command line names it")
        << QByteArray("test('u', function () {\n"
                      "  log(JSON.stringify(unit));\n"
                      "  unit.serial = 'SN-2';\n"
                      "  log(unit.serial);\n"
                      "});\n")
        << QStringList{"--serial", "SN-1", "--station", "st 1", "--operator", "Eva"} << 0
        << QStringList{"# {\"serial\":\"SN-1\",\"port\":\"COM1\",\"station\":\"st 1\","
                       "\"operator\":\"Eva\"}",
                       "# SN-2",
                       "ok 1 - u"}
        << QByteArray() << "1 0 0 0";
    // A serial number holding any character other than ASCII letters, digits, '-', '_' and '.' is
    // refused, so '../../x' throws a RangeError naming '/'.
    QTest::newRow("a serial number that would name another file")
        << QByteArray("test('s', function () {\n  unit.serial = '../../x';\n});\n") << none << 1
        << QStringList{"# script.js:2: RangeError: unit.serial: the serial number holds '/'; it "
                       "takes ASCII letters, digits, '-', '_' and '.'"}
        << QByteArray() << "1 0 1 0";
    // Assignments to the unit are not converted either: the number 4711 is refused.
    QTest::newRow("a serial number that is no text")
        << QByteArray("test('s', function () {\n  unit.serial = 4711;\n});\n") << none << 1
        << QStringList{"# script.js:2: TypeError: unit.serial must be a string, not 4711"}
        << QByteArray() << "1 0 1 0";
    // unit refuses a field it lacks instead of adding it, and the error lists the four fields it
    // has.
    QTest::newRow("a misspelt field of the unit")
        << QByteArray("test('s', function () {\n  unit.serail = 'x';\n});\n") << none << 1
        << QStringList{"# script.js:2: TypeError: unit has no 'serail' (it has serial, port, "
                       "station, operator)"}
        << QByteArray() << "1 0 1 0";
    // port can be read but not set from the script.
    QTest::newRow("the port is not the script's to set")
        << QByteArray("test('s', function () {\n  unit.port = 'COM2';\n});\n") << none << 1
        << QStringList{"# script.js:2: TypeError: unit.port cannot be set"} << QByteArray()
        << "1 0 1 0";
}

// verdictProblem returns an empty string when exit code, TAP lines, stderr and counts all match;
// otherwise its text becomes the failure message.
void TestRunVerdicts::verdicts()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, tap);
    QFETCH(QByteArray, err);
    QFETCH(QString, counts);

    const QString problem = verdictProblem(runScript(script, options), exitCode, tap, err, counts);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestRunVerdicts::asyncFunctions()
{
    // Only a plain function is a test: where the engine has async functions, an async test is
    // refused (an error of the run); where it has none (Qt 6.4), the script does not parse and
    // the run says so.
    const QByteArray probe("var f = async function () {};\ntest('t', function () {});\n");
    // The probe defines an async function and declares a plain test; exit 0 means the engine
    // parsed it.
    const bool engineHasAsync = runScript(probe, {}).run.exitCode == 0;
    const ScriptVerdict verdict = runScript("test('a', async function () {\n"
                                            "  throw new Error('async');\n"
                                            "});\n",
                                            {});
    // Both branches expect exit code 2 and counts 1 0 1 0; only the stderr text depends on the
    // probe.
    QVERIFY2(verdict.junit.valid, qPrintable(verdict.junit.problem));
    if (engineHasAsync) {
        QCOMPARE(verdict.run.exitCode, 2);
        QVERIFY2(verdict.run.err.contains(
                     "script.js:1: TypeError: test: fn must be a plain function, not an async "
                     "function"),
                 verdict.run.err);
        QCOMPARE(verdict.junit.counts(), QStringLiteral("1 0 1 0"));
    } else {
        QCOMPARE(verdict.run.exitCode, 2);
        QVERIFY2(verdict.run.err.contains("script.js:1: SyntaxError"), verdict.run.err);
        QCOMPARE(verdict.junit.counts(), QStringLiteral("1 0 1 0"));
    }
}

// Writes its own script, runs drova-run with --simulate and a JUnit path, and reads the XML to see
// which element each piece of output lands in. Exit code 1 comes from test b's RangeError.
void TestRunVerdicts::outputOfTheTestsInJunit()
{
    QTemporaryDir dir;
    const QString script = writeFile(dir,
                                     QStringLiteral("out.js"),
                                     "log('before');\n"
                                     "test('a', function () { log('one'); console.log('two'); });\n"
                                     "test('b', function () { throw new RangeError('r'); });\n");
    const QString junit = dir.filePath(QStringLiteral("out.xml"));
    QProcess process;
    // --junit names the report file, and the script path comes last.
    process.start(QStringLiteral(DROVA_RUN_PATH), {"--simulate", "--junit", junit, script});
    QCOMPARE(finishProgram(process, kRunTimeoutMs).exitCode, 1);

    QXmlStreamReader xml(readFile(junit));
    QStringList seen;
    // The testcase that holds the element, "suite" outside them.
    QString holder = QStringLiteral("suite");
    // The end-of-testcase check comes before the start check, so holder goes back to 'suite' after
    // each testcase, and output after the last testcase is filed under the suite.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("testcase"))
            holder = QStringLiteral("suite");
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("testcase"))
            holder = xml.attributes().value(QLatin1String("name")).toString();
        // readElementText reads up to the element's end tag, so the next readNext continues past
        // it. Each entry joins holder, element name and text with spaces.
        if (xml.name() == QLatin1String("system-out") || xml.name() == QLatin1String("error"))
            seen << holder + QLatin1Char(' ') + xml.name().toString() + QLatin1Char(' ')
                        + xml.readElementText();
    }
    // atEnd also becomes true on a parse error, so the end of the loop alone does not prove the
    // report was read whole.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Test a's log and console.log share one system-out, one line each. b's exception sits in
    // error, located in out.js, the script's own file name. log('before') from the body lands in
    // the suite's system-out, after the testcases.
    QCOMPARE(seen,
             QStringList({"a system-out one\ntwo\n",
                          "b error out.js:3: RangeError: r",
                          "suite system-out before\n"}));
}

QTEST_GUILESS_MAIN(TestRunVerdicts)
#include "tst_run_verdicts.moc"
