// SPDX-License-Identifier: GPL-3.0-or-later
// How a run of drova-run ends when something outside the script ends it: a signal, a second
// signal, a TAP reader that goes away, a full disk. And where its reports go: a FIFO, a
// character device, standard output, a regular file that is never left stale.
#include "peer_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace drova::test;

namespace {

constexpr int kPumpMs = 10;
// The devices that mknod makes twins of: 1,3 reads as /dev/null, 1,7 as /dev/full.
constexpr unsigned kMemoryDevices = 1;
constexpr unsigned kNullDevice = 3;
constexpr unsigned kFullDevice = 7;

bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

class TestRunEnding : public QObject
{
    Q_OBJECT

private slots:
    void signalEndsTheRunInOrder_data();
    void signalEndsTheRunInOrder();
    void secondSignalEndsAtOnce();
    void readerOfStandardOutputGoes();
    void fullDisk_data();
    void fullDisk();
    void reportPaths_data();
    void reportPaths();
    void fifoWhoseReaderGoes();
    void staleReportNeverSurvives();
};

void TestRunEnding::signalEndsTheRunInOrder_data()
{
    QTest::addColumn<int>("signalNumber");
    // The test is in a sleep, or in the reply wait of a query the controller does not answer.
    QTest::addColumn<bool>("inReplyWait");
    const std::pair<const char *, int> endings[]
        = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto &[name, number] : endings) {
        QTest::addRow("%s during a sleep", name) << number << false;
        QTest::addRow("%s during a reply wait", name) << number << true;
    }
}

void TestRunEnding::signalEndsTheRunInOrder()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, inReplyWait);

    PeerRun r;
    QVERIFY(r.peer.isValid());
    if (inReplyWait)
        r.silentFrame = kVersionFrame;
    r.start("teardown(function () { log('teardown ' + stop().outcome); });\n"
            "test('first', function () {\n"
            "  version();\n"
            "  log('sleeping');\n"
            "  sleep(60000);\n"
            "});\n"
            "test('second', function () {});\n");
    if (inReplyWait)
        QVERIFY(r.serveUntil([&] { return r.received.find(kVersionFrame) != std::string::npos; }));
    else
        QVERIFY(r.serveUntilLine("# sleeping"));
    QVERIFY(lockFile(r.peer.path()));
    ::kill(static_cast<pid_t>(r.process.processId()), signalNumber);
    const ProgramRun run = r.serveToEnd();

    QCOMPARE(run.exitCode, 128 + signalNumber);
    const QString name = signalNumber == SIGINT    ? QStringLiteral("SIGINT")
                         : signalNumber == SIGTERM ? QStringLiteral("SIGTERM")
                                                   : QStringLiteral("SIGHUP");
    QString missing;
    QVERIFY2(linesInOrder(run.out,
                          {"not ok 1 - first",
                           "# script.js:2: interrupted by " + name,
                           "# teardown acknowledged",
                           "Bail out! interrupted by " + name},
                          &missing),
             qPrintable(missing + QStringLiteral(" is not in:\n") + run.out));
    const JunitSummary junit = readJunit(readFile(r.junitPath()));
    QVERIFY2(junit.valid, qPrintable(junit.problem));
    QCOMPARE(junit.counts(), QStringLiteral("2 0 1 1"));
    QVERIFY(!lockFile(r.peer.path()));

    // The exchange in progress ended and was logged, and so was the teardown's.
    const QList<QJsonObject> records = wireLogRecords(r.logPath());
    QStringList exchanges;
    for (const QJsonObject &record : records) {
        if (record[QStringLiteral("event")].toString() == QStringLiteral("exchange")) {
            exchanges << record[QStringLiteral("command")].toString() + QLatin1Char(' ')
                             + record[QStringLiteral("outcome")].toString();
        }
    }
    QCOMPARE(exchanges,
             QStringList({QStringLiteral("@V\r ")
                              + (inReplyWait ? QStringLiteral("no acknowledgment")
                                             : QStringLiteral("acknowledged")),
                          QStringLiteral("@S\r acknowledged")}));
}

void TestRunEnding::secondSignalEndsAtOnce()
{
    PeerRun r;
    // The teardown waits for an answer that does not come: only a second signal ends it early.
    r.silentFrame = "@S\r";
    r.start("teardown(function () { stop(); });\n"
            "test('first', function () { log('waiting'); sleep(60000); });\n");
    QVERIFY(r.serveUntilLine("# waiting"));
    const auto pid = static_cast<pid_t>(r.process.processId());
    ::kill(pid, SIGTERM);
    QVERIFY(r.serveUntil([&] { return r.received.find("@S\r") != std::string::npos; }));
    ::kill(pid, SIGTERM);
    QVERIFY(r.process.waitForFinished(kRunTimeoutMs));
    // Ended by the signal itself, not by the end of the teardown.
    QCOMPARE(r.process.exitStatus(), QProcess::CrashExit);
    // What the JUnit report says until a run completes it: an error, never a pass.
    const JunitSummary junit = readJunit(readFile(r.junitPath()));
    QVERIFY2(junit.valid, qPrintable(junit.problem));
    QCOMPARE(junit.counts(), QStringLiteral("1 0 1 0"));
    QVERIFY(junit.elements.join(QLatin1Char('\n')).contains("did not complete its report"));
}

void TestRunEnding::readerOfStandardOutputGoes()
{
    QTemporaryDir dir;
    const QString script = writeFile(dir,
                                     QStringLiteral("pipe.js"),
                                     "teardown(function () { stop(); });\n"
                                     "test('a', function () {\n"
                                     "  for (var i = 0; i < 100000; ++i) log('line ' + i);\n"
                                     "});\n"
                                     "test('b', function () {});\n");
    const QString junit = dir.filePath(QStringLiteral("pipe.xml"));
    // As "drova-run ... | head -n 1" in a shell.
    QProcess shell;
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$@\" | head -n 1; exit \"${PIPESTATUS[0]}\""),
                 QStringLiteral("bash"),
                 QStringLiteral(DROVA_RUN_PATH),
                 QStringLiteral("--simulate"),
                 QStringLiteral("--junit"),
                 junit,
                 script});
    const ProgramRun run = finishProgram(shell, kRunTimeoutMs);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray("1..2\n"));
    QCOMPARE(run.err, QByteArray("drova-run: standard output: Broken pipe\n"));
    const JunitSummary summary = readJunit(readFile(junit));
    QVERIFY2(summary.valid, qPrintable(summary.problem));
    QCOMPARE(summary.counts(), QStringLiteral("2 0 1 1"));
    QVERIFY(summary.elements.contains("error the reader of the report went away"));
}

void TestRunEnding::fullDisk_data()
{
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("JUnit report") << QStringList{"--junit", "DISK/report.xml"}
                                  << QByteArray("drova-run: --junit: cannot write ");
    QTest::newRow("TAP") << QStringList{"--tap", "DISK/report.tap"}
                         << QByteArray("drova-run: --tap: cannot write ");
    QTest::newRow("wire log") << QStringList{"--log", "DISK/wire.jsonl"}
                              << QByteArray("drova-run: --log: ");
}

void TestRunEnding::fullDisk()
{
    QFETCH(QStringList, reports);
    QFETCH(QByteArray, err);
    if (!isRoot())
        QSKIP("mounting a small file system takes root; the pipe whose reader goes is tested");

    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk});
    if (finishProgram(mount, kRunTimeoutMs).exitCode != 0)
        QSKIP("no tmpfs can be mounted here");
    const auto unmount
        = qScopeGuard([&disk] { QProcess::execute(QStringLiteral("umount"), {disk}); });
    // Room for a placeholder, not for a report of 200 tests.
    constexpr qsizetype kFillerBytes = 56 * 1024;
    writeFile(dir, QStringLiteral("disk/filler"), QByteArray(kFillerBytes, 'x'));

    QByteArray script;
    for (int i = 0; i < 200; ++i)
        script += "test('t" + QByteArray::number(i)
                  + "', function () { log('version ' + version().value); });\n";
    const QString path = writeFile(dir, QStringLiteral("full.js"), script);
    reports.replaceInStrings(QStringLiteral("DISK"), disk);
    QProcess process;
    process.start(QStringLiteral(DROVA_RUN_PATH),
                  QStringList{QStringLiteral("--simulate"),
                              QStringLiteral("--line-rate"),
                              QStringLiteral("0")}
                      + reports + QStringList{path});
    const ProgramRun run = finishProgram(process, kRunTimeoutMs);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(err) && run.err.count('\n') == 1, run.err);

    // What a report path holds is whole: the complete report, or the placeholder, never a cut.
    const QByteArray held = readFile(reports.last());
    if (reports.first() == QLatin1String("--junit")) {
        const JunitSummary junit = readJunit(held);
        QVERIFY2(junit.valid, qPrintable(junit.problem));
        QCOMPARE(junit.counts(), QStringLiteral("1 0 1 0"));
    } else if (reports.first() == QLatin1String("--tap")) {
        QCOMPARE(held, QByteArray("Bail out! the run did not end\n"));
    }
    // No temporary file is left behind.
    QStringList left = QDir(disk).entryList(QDir::Files | QDir::Hidden);
    left.removeOne(QStringLiteral("filler"));
    QVERIFY2(left.size() <= 1, qPrintable(left.join(QLatin1Char(' '))));
}

void TestRunEnding::reportPaths_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    // Where the JUnit report shows: STDOUT or the path.
    QTest::addColumn<bool>("junitOnStandardOutput");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("FIFO") << QStringList{"--junit", "FIFO"} << 0 << false << QByteArray();
    QTest::newRow("standard output, TAP in a file")
        << QStringList{"--junit", "-", "--tap", "DIR/report.tap"} << 0 << true << QByteArray();
    QTest::newRow("standard output instead of TAP")
        << QStringList{"--junit", "-"} << 0 << true << QByteArray();
    QTest::newRow("/dev/stdout, TAP in a file")
        << QStringList{"--junit", "/dev/stdout", "--tap", "DIR/report.tap"} << 0 << true
        << QByteArray();
    QTest::newRow("character device like /dev/null")
        << QStringList{"--junit", "NULLDEVICE"} << 0 << false << QByteArray();
    QTest::newRow("character device like /dev/full")
        << QStringList{"--junit", "FULLDEVICE"} << 2 << false
        << QByteArray("drova-run: --junit: cannot write ");
}

void TestRunEnding::reportPaths()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(bool, junitOnStandardOutput);
    QFETCH(QByteArray, err);

    QTemporaryDir dir;
    const QString script
        = writeFile(dir, QStringLiteral("paths.js"), "test('a', function () {});\n");
    const QString fifo = dir.filePath(QStringLiteral("report.fifo"));
    const QString device = dir.filePath(QStringLiteral("report.dev"));
    int reader = -1;
    const auto closeReader = qScopeGuard([&reader] {
        if (reader >= 0)
            ::close(reader);
    });
    if (options.contains(QStringLiteral("FIFO"))) {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
    }
    for (const auto &[name, minor] :
         {std::pair{"NULLDEVICE", kNullDevice}, {"FULLDEVICE", kFullDevice}}) {
        if (!options.contains(QLatin1String(name)))
            continue;
        if (!isRoot())
            QSKIP("making a character device takes root");
        QCOMPARE(::mknod(QFile::encodeName(device).constData(),
                         S_IFCHR | 0600,
                         makedev(kMemoryDevices, minor)),
                 0);
        options.replaceInStrings(QLatin1String(name), device);
    }
    options.replaceInStrings(QStringLiteral("FIFO"), fifo);
    options.replaceInStrings(QStringLiteral("DIR"), dir.path());

    QProcess process;
    process.start(QStringLiteral(DROVA_RUN_PATH),
                  QStringList{QStringLiteral("--simulate")} + options + QStringList{script});
    QByteArray fromFifo;
    while (reader >= 0 && !process.waitForFinished(kPumpMs)) {
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(reader, chunk, sizeof chunk)) > 0)
            fromFifo.append(chunk, n);
    }
    const ProgramRun run = finishProgram(process, kRunTimeoutMs);
    if (reader >= 0) {
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(reader, chunk, sizeof chunk)) > 0)
            fromFifo.append(chunk, n);
    }
    QVERIFY2(run.exitCode == exitCode, run.out + run.err);
    if (err.isEmpty())
        QVERIFY2(run.err.isEmpty(), run.err);
    else
        QVERIFY2(run.err.startsWith(err) && run.err.count('\n') == 1, run.err);

    if (junitOnStandardOutput) {
        const JunitSummary junit = readJunit(run.out);
        QVERIFY2(junit.valid, qPrintable(junit.problem + run.out));
        QCOMPARE(junit.counts(), QStringLiteral("1 0 0 0"));
    }
    if (options.contains(dir.filePath(QStringLiteral("report.tap"))))
        QCOMPARE(readFile(dir.filePath(QStringLiteral("report.tap"))),
                 QByteArray("1..1\nok 1 - a\n"));
    if (reader >= 0) {
        const JunitSummary junit = readJunit(fromFifo);
        QVERIFY2(junit.valid, qPrintable(junit.problem));
        QCOMPARE(junit.counts(), QStringLiteral("1 0 0 0"));
        QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    }
    // A device named as the report stays the device.
    if (QFileInfo::exists(device)) {
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(device).constData(), &info), 0);
        QVERIFY(S_ISCHR(info.st_mode));
    }
}

void TestRunEnding::fifoWhoseReaderGoes()
{
    QTemporaryDir dir;
    const QString script = writeFile(dir,
                                     QStringLiteral("reader.js"),
                                     "test('a', function () { log('started'); sleep(300); });\n");
    const QString fifo = dir.filePath(QStringLiteral("report.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    QProcess process;
    process.start(QStringLiteral(DROVA_RUN_PATH), {"--simulate", "--junit", fifo, script});
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("# started"),
                             kRunTimeoutMs);
    // drova-run has the FIFO open by now: it opens its reports before it runs the script.
    ::close(reader);
    const ProgramRun run = finishProgram(process, kRunTimeoutMs);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("drova-run: --junit: cannot write ")
                 && run.err.endsWith(": Broken pipe\n"),
             run.err);
    QVERIFY(!QFileInfo(fifo).isFile());
}

void TestRunEnding::staleReportNeverSurvives()
{
    QTemporaryDir dir;
    const QString junit = dir.filePath(QStringLiteral("report.xml"));
    const QString script = writeFile(dir,
                                     QStringLiteral("stale.js"),
                                     "test('a', function () { log('running'); sleep(200); });\n");
    QProcess passing;
    passing.start(QStringLiteral(DROVA_RUN_PATH), {"--simulate", "--junit", junit, script});
    QByteArray out;
    // While the run goes on, the path holds an error, not the report of an earlier run.
    QTRY_VERIFY_WITH_TIMEOUT((out += passing.readAllStandardOutput()).contains("# running"),
                             kRunTimeoutMs);
    QCOMPARE(readJunit(readFile(junit)).counts(), QStringLiteral("1 0 1 0"));
    QCOMPARE(finishProgram(passing, kRunTimeoutMs).exitCode, 0);
    QCOMPARE(readJunit(readFile(junit)).counts(), QStringLiteral("1 0 0 0"));

    // A run that ends with exit 2 replaces it as well: with its error.
    const std::pair<const char *, QStringList> failures[] = {
        {"missing script", {"--simulate", "--junit", junit, dir.filePath("missing.js")}},
        {"syntax error", {"--simulate", "--junit", junit, writeFile(dir, "bad.js", "var = ;\n")}},
        {"port not opened", {"--device", "COM1=/nonexistent/tty", "--junit", junit, script}},
    };
    for (const auto &[name, arguments] : failures) {
        QProcess previous;
        previous.start(QStringLiteral(DROVA_RUN_PATH), {"--simulate", "--junit", junit, script});
        QCOMPARE(finishProgram(previous, kRunTimeoutMs).exitCode, 0);
        QProcess failing;
        failing.start(QStringLiteral(DROVA_RUN_PATH), arguments);
        QVERIFY2(finishProgram(failing, kRunTimeoutMs).exitCode == 2, name);
        const JunitSummary summary = readJunit(readFile(junit));
        QVERIFY2(summary.valid, qPrintable(summary.problem));
        QVERIFY2(summary.counts() == QStringLiteral("1 0 1 0"), name);
    }
}

QTEST_GUILESS_MAIN(TestRunEnding)
#include "tst_run_ending.moc"
