// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run as a user runs it: its exit codes, its TAP and JUnit output, the progress line on
// a terminal, the exact bytes that a script puts on a line whose other end is no simulator, and
// the device that goes and comes back while a script runs.
#include "pluggable_link.h"
#include "pty_peer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace drova::test;

namespace {

// Upper bound on how long each drova-run process is waited for.
constexpr int kRunTimeoutMs = 120000;

// Outcome of one drova-run process. exitCode stays -1 unless the process ended normally.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Either starts drova-run with `arguments`, or, when `started` is given, ignores `arguments` and
// only waits on that process. The second form lets the caller set the working directory or
// redirect stderr first. Output is read only after the process has finished.
Run runDrovaRun(const QStringList &arguments, QProcess *started = nullptr)
{
    QProcess process;
    QProcess &p = started ? *started : process;
    if (!started)
        p.start(QStringLiteral(DROVA_RUN_PATH), arguments);
    p.waitForFinished(kRunTimeoutMs);
    // A crash gives -1, which never equals any of the expected exit codes 0, 1 or 2.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Writes `text` to `name` inside `dir` and returns the path. Any open failure or short write ends
// the whole test run through qFatal.
QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestDrovaRun : public QObject
{
    Q_OBJECT

private slots:
    void exitCodes_data();
    void exitCodes();
    void tapAndJunit();
    void progressLineOnATerminal();
    void exactBytesOnTheWire();
    void lineComesBack();
};

// Exit code 0 means every test passed, 1 means a test failed and the rest still ran, and 2 means
// the run could not go ahead. `out` and `err` are substrings that must appear. An empty `err`
// instead requires stderr to be empty.
void TestDrovaRun::exitCodes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // "SCRIPT" is replaced with the written script's path in exitCodes.
    const QStringList simulate{"--simulate", "SCRIPT"};
    QTest::newRow("all pass") << QByteArray("test('v', function () {\n"
                                            "  expect(version().outcome === 'acknowledged');\n"
                                            "});\n")
                              << simulate << 0 << QByteArray("1..1\nok 1 - v\n") << QByteArray();
    // A failed expect gives a TAP diagnostic "file:line: message" under its "not ok" line, and
    // test b still runs and passes.
    QTest::newRow("one fails, the next runs")
        << QByteArray("test('a', function () { expect(false, 'no'); });\n"
                      "test('b', function () { expect(true); });\n")
        << simulate << 1 << QByteArray("not ok 1 - a\n# script.js:1: no\nok 2 - b\n")
        << QByteArray();
    QTest::newRow("exception fails the test")
        << QByteArray("test('a', function () {\n  nothing();\n});\n") << simulate << 1
        << QByteArray("not ok 1 - a\n# script.js:2: ReferenceError: nothing is not defined\n")
        << QByteArray();
    QTest::newRow("wrong argument fails the test")
        << QByteArray("test('a', function () {\n  send('@V', 'LF');\n});\n") << simulate << 1
        << QByteArray("# script.js:2: TypeError: send: the terminator") << QByteArray();
    // A script that defines no tests bails out on stdout, reports on stderr and exits 2.
    QTest::newRow("no tests") << QByteArray("// nothing\n") << simulate << 2
                              << QByteArray("Bail out! no tests in ") << QByteArray("no tests in ");
    QTest::newRow("syntax error") << QByteArray("test('a', function () {\n  var x = ;\n});\n")
                                  << simulate << 2 << QByteArray()
                                  << QByteArray("script.js:2: SyntaxError");
    QTest::newRow("error outside the tests")
        << QByteArray("\nnothing();\n") << simulate << 2 << QByteArray()
        << QByteArray("script.js:2: ReferenceError: nothing is not defined");
    // The script file is still written, but the arguments name missing.js. That name is resolved
    // against the temporary working directory, where no such file exists.
    QTest::newRow("unreadable script") << QByteArray() << QStringList{"--simulate", "missing.js"}
                                       << 2 << QByteArray() << QByteArray("cannot read missing.js");
    QTest::newRow("unknown option") << QByteArray("") << QStringList{"--bogus", "SCRIPT"} << 2
                                    << QByteArray() << QByteArray("unknown option '--bogus'");
    QTest::newRow("no script") << QByteArray() << QStringList{"--simulate"} << 2 << QByteArray()
                               << QByteArray("no SCRIPT given");
    QTest::newRow("fault option without --simulate")
        << QByteArray("") << QStringList{"--fault-silent", "SCRIPT"} << 2 << QByteArray()
        << QByteArray("'--fault-silent' needs --simulate");
    QTest::newRow("wrong port") << QByteArray("") << QStringList{"--port", "COM5", "SCRIPT"} << 2
                                << QByteArray() << QByteArray("'COM5' is not COM1 to COM4");
    // The expected message is the console's German text in UTF-8, split so that the hex escape
    // ends after \xb6.
    QTest::newRow("missing device")
        << QByteArray("")
        << QStringList{"--device", "COM2=/nonexistent/tty", "--port", "COM2", "SCRIPT"} << 2
        << QByteArray()
        << QByteArray("Serielle Schnittstelle COM2 kann nicht ge\xc3\xb6"
                      "ffnet werden !");
    // The directory "no/such/dir" does not exist in the temporary working directory, so the report
    // cannot be created.
    QTest::newRow("report cannot be written")
        << QByteArray("") << QStringList{"--simulate", "--junit", "no/such/dir/r.xml", "SCRIPT"}
        << 2 << QByteArray() << QByteArray("--junit: cannot write");
    QTest::newRow("help") << QByteArray() << QStringList{"--help"} << 0
                          << QByteArray("stream(count, {x, y, z, pace, stallMs, allow})") << QByteArray();
    QTest::newRow("version") << QByteArray() << QStringList{"--version"} << 0
                             << QByteArray("drova-run ") << QByteArray();
}

// Runs in the temporary directory so that relative paths resolve there. On a failure, the QVERIFY2
// messages print the captured output.
void TestDrovaRun::exitCodes()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QTemporaryDir dir;
    const QString path = writeScript(dir, "script.js", script);
    arguments.replaceInStrings("SCRIPT", path);
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(DROVA_RUN_PATH), arguments);
    const Run run = runDrovaRun({}, &process);
    QVERIFY2(run.exitCode == exitCode, run.out + run.err);
    QVERIFY2(run.out.contains(out), run.out);
    if (err.isEmpty())
        QVERIFY2(run.err.isEmpty(), run.err);
    else
        QVERIFY2(run.err.contains(err), run.err);
}

// One run writes TAP to stdout and JUnit XML to a file. In TAP, '#' in a test name is escaped as
// "\#"; in XML it stays plain. Each failed expect is its own diagnostic line and its own failure
// element. A thrown error becomes an "error", not a "failure". The suite counts tests 3, failures
// 1, errors 1: test 2 has two failures but counts once.
void TestDrovaRun::tapAndJunit()
{
    QTemporaryDir dir;
    const QString script
        = writeScript(dir,
                      "report.js",
                      "test('passes', function () { expect(true, 'x'); });\n"
                      "test('fails # twice', function () {\n"
                      "  expect(1 === 2, 'first');\n"
                      "  expect(send('@Q', {allow: ['refused']}).reply === 'OK\\r', "
                      "'reply\\x03');\n"
                      "});\n"
                      "test('throws', function () {\n"
                      "  throw new Error('thrown');\n"
                      "});\n");
    const QString junit = dir.filePath("report.xml");
    const Run run = runDrovaRun({"--simulate", "--junit", junit, script});
    QCOMPARE(run.exitCode, 1);
    // In TAP the 0x03 byte is passed through raw.
    QCOMPARE(run.out,
             QByteArray("1..3\n"
                        "ok 1 - passes\n"
                        "not ok 2 - fails \\# twice\n"
                        "# report.js:3: first\n"
                        "# report.js:4: reply\x03\n"
                        "not ok 3 - throws\n"
                        "# report.js:7: Error: thrown\n"));

    QFile file(junit);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList seen;
    // readNext returns NoToken (zero) only at the end, so the `!` skips that too. Only start
    // elements are collected, flattened in document order.
    while (!xml.atEnd()) {
        if (!xml.readNext() || !xml.isStartElement())
            continue;
        const auto attribute = [&xml](const char *name) {
            return xml.attributes().value(QLatin1String(name)).toString();
        };
        if (xml.name() == QLatin1String("testsuite")) {
            seen << "suite " + attribute("name") + " " + attribute("tests") + " "
                        + attribute("failures") + " " + attribute("errors");
        } else if (xml.name() == QLatin1String("testcase")) {
            seen << "case " + attribute("name");
        } else if (xml.name() == QLatin1String("failure") || xml.name() == QLatin1String("error")) {
            seen << xml.name().toString() + " " + attribute("message");
        }
    }
    // Fails if the report is not well-formed XML. Raw 0x03 is not allowed in XML 1.0, which is why
    // the expected failure message below carries U+2403 instead.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(seen,
             QStringList({"suite report 3 1 1",
                          "case passes",
                          "case fails # twice",
                          "failure first",
                          QString::fromUtf8("failure reply\u2403"),
                          "case throws",
                          "error Error: thrown"}));
}

// stderr goes to a pseudo-terminal, so drova-run sees a terminal and draws a "test N of M: name"
// progress line there. Append mode writes to the existing terminal device rather than truncating
// it.
void TestDrovaRun::progressLineOnATerminal()
{
    PtyPeer terminal;
    QVERIFY(terminal.isValid());
    QTemporaryDir dir;
    const QString script = writeScript(
        dir, "progress.js", "test('first', function () {});\ntest('second', function () {});\n");
    QProcess process;
    process.setStandardErrorFile(QString::fromStdString(terminal.path()), QIODevice::Append);
    process.start(QStringLiteral(DROVA_RUN_PATH), {"--simulate", script});
    const Run run = runDrovaRun({}, &process);
    QCOMPARE(run.exitCode, 0);
    const std::string shown = terminal.receive(200, 2000);
    QVERIFY2(shown.find("test 1 of 2: first") != std::string::npos, shown.c_str());
    QVERIFY2(shown.find("test 2 of 2: second") != std::string::npos, shown.c_str());
    // The line is cleared at the end: nothing of it stays on the terminal.
    QVERIFY2(shown.ends_with("\r\033[K"), shown.c_str());
}

// Without --simulate, COM1 is mapped to a pseudo-terminal whose other end the test plays as the
// device, recording every byte. Expected frames end in CR or 0x01. The last frame of each command
// ends in 0x01: referenceOffset(5) sends three frames and only the third ends so. The stream,
// paced by acknowledgement and with x off, sends three CR-ended L1 frames without an x axis.
void TestDrovaRun::exactBytesOnTheWire()
{
    PtyPeer peer;
    QVERIFY(peer.isValid());
    QTemporaryDir dir;
    const QString script = writeScript(dir,
                                       "wire.js",
                                       "test('wire', function () {\n"
                                       "  expect(version().value === 'PEER-2', 'version');\n"
                                       "  startSpeed(200);\n"
                                       "  referenceOffset(5);\n"
                                       "  vector(0, -25, 0);\n"
                                       "  send('#S300', 'EOF');\n"
                                       "  var s = stream(3, {pace: 'ack', x: false});\n"
                                       "  expect(s.sent === 3 && s.acknowledged === 3, 'stream');\n"
                                       "});\n");
    QProcess process;
    process.start(QStringLiteral(DROVA_RUN_PATH),
                  {"--device", QString::fromStdString("COM1=" + peer.path()), script});
    QVERIFY(process.waitForStarted());

    // The peer answers every frame at once: the version query with a version, the rest "OK".
    std::string wire;
    std::string frame;
    // Polls until drova-run exits, answering each finished frame. The short waits keep replies
    // prompt, so a paced stream never stalls.
    while (process.state() != QProcess::NotRunning) {
        for (const char byte : peer.receive(1, 50)) {
            wire += byte;
            frame += byte;
            if (byte != '\r' && byte != '\x01')
                continue;
            // Only "@V" CR gets a version reply. The script checks that version().value is
            // 'PEER-2', not the whole reply.
            peer.send(frame == "@V\r" ? "@V,PEER-2\r" : "OK\r");
            frame.clear();
        }
        process.waitForFinished(10);
    }
    // The process has already ended here, so this only collects its output and exit code.
    const Run run = runDrovaRun({}, &process);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QCOMPARE(QByteArray::fromStdString(wire),
             QByteArray("@V\r"
                        "#S200\x01"
                        "#OX,5\r#OY,5\r#OZ,5\x01"
                        "L1,y-25\x01"
                        "#S300\x01"
                        "L1,y4000,z4000\rL1,y4000,z4000\rL1,y4000,z4000\r"));
}

// PluggableLink gives a device path that the test can pull and plug back. The script's log('pull')
// and log('plug') reach stdout as "# pull" and "# plug". The test reads stdout while the script
// runs and acts on those lines. The script waits up to 1000 sleeps of 10 ms, or 20 s of status
// commands, for each change to show.
void TestDrovaRun::lineComesBack()
{
    PluggableLink link;
    QTemporaryDir dir;
    // The device is pulled at "# pull" and plugged back at "# plug": once while the script
    // sleeps, once while it sends one command after the other.
    const QString script = writeScript(
        dir,
        "line.js",
        "test('the line comes back', function () {\n"
        "  expect(version().outcome === 'acknowledged', 'before');\n"
        "  log('pull');\n"
        "  for (var i = 0; i < 1000 && portOpen(); ++i) sleep(10);\n"
        "  expect(!portOpen(), 'the loss was not seen during sleep');\n"
        "  var closed = version({allow: ['port closed']});\n"
        "  expect(closed.outcome === 'port closed' && closed.waitMs === 0, closed.outcome);\n"
        "  log('plug');\n"
        "  expect(waitPortOpen(20000), 'the return was not seen during waitPortOpen');\n"
        "  expect(version().outcome === 'acknowledged', 'after the return');\n"
        "  log('pull');\n"
        "  var start = Date.now();\n"
        "  while (portOpen() && Date.now() - start < 20000)\n"
        "    status({allow: ['device failed', 'port closed']});\n"
        "  expect(!portOpen(), 'the loss was not seen between commands');\n"
        "  log('plug');\n"
        "  start = Date.now();\n"
        "  while (!portOpen() && Date.now() - start < 20000) status({allow: ['port closed']});\n"
        "  expect(portOpen(), 'the return was not seen between commands');\n"
        "  expect(version().outcome === 'acknowledged', 'after the second return');\n"
        "});\n");
    QProcess process;
    process.start(QStringLiteral(DROVA_RUN_PATH),
                  {"--device", QString::fromStdString("COM1=" + link.path()), script});
    QVERIFY(process.waitForStarted());

    QByteArray out;
    // Offset in `out` of the first byte not yet split into lines. A partial line stays in `out`
    // until its newline arrives.
    qsizetype seen = 0;
    std::string frame;
    while (process.state() != QProcess::NotRunning) {
        for (const char byte : link.peer().receive(1, 10)) {
            frame += byte;
            if (byte != '\r')
                continue;
            // Answers "@V" CR with a version, "@X" CR with a status, and every other frame with
            // "OK" CR.
            link.peer().send(frame == "@V\r"   ? "@V,PEER-2\r"
                             : frame == "@X\r" ? "@X000000\r"
                                               : "OK\r");
            frame.clear();
        }
        process.waitForReadyRead(10);
        out += process.readAllStandardOutput();
        for (qsizetype end = out.indexOf('\n', seen); end >= 0; end = out.indexOf('\n', seen)) {
            const QByteArray line = out.mid(seen, end - seen);
            seen = end + 1;
            if (line == "# pull") {
                link.unplug();
            } else if (line == "# plug") {
                link.plugBack();
                // Drops a partial frame left from before the line went away, so it does not prefix
                // the next command.
                frame.clear();
            }
        }
    }
    // The process has ended. Its last stdout is appended so that a failure message shows the whole
    // output.
    const Run run = runDrovaRun({}, &process);
    out += run.out;
    QVERIFY2(run.exitCode == 0, out + run.err);
}

QTEST_GUILESS_MAIN(TestDrovaRun)
#include "tst_drova_run.moc"
