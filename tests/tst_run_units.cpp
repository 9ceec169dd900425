// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run on the production line, as a station runs it: several units at once, each with its
// own simulated controller, port, log and record; the reports of them all; records valid
// against docs/record.schema.json, also when a signal or the run's time limit ends the run; a
// unit whose port cannot be opened; a serial number that the script reads from the unit.
#include "json_schema.h"
#include "run_reports.h"
#include "station_run.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace drova::test;

namespace {

// Limit for each drova-run process and for each polling loop in this file.
constexpr int kRunTimeoutMs = 120000;
// Pause between rereads of the wire logs while waiting for a run to get under way.
constexpr int kPollMs = 20;

// Whether the wire log at `path` has seen an exchange end.
bool exchangeLogged(const QString &path)
{
    // Parses the whole log again on each call and is true as soon as any record's event is
    // "exchange".
    const QList<QJsonObject> records = wireLogRecords(path);
    return std::any_of(records.begin(), records.end(), [](const QJsonObject &record) {
        return record.value(QStringLiteral("event")).toString() == QStringLiteral("exchange");
    });
}

// The figures of one command kind in a record.
QJsonObject commandKind(const QJsonObject &record, const QString &command)
{
    // Returns the first entry in the record's "exchanges" array with a matching command. When
    // there is none it returns an empty object, so later comparisons fail instead of crashing.
    for (const QJsonValue &kind : record.value(QStringLiteral("exchanges")).toArray()) {
        if (kind.toObject().value(QStringLiteral("command")).toString() == command)
            return kind.toObject();
    }
    return {};
}

} // namespace

class TestRunUnits : public QObject
{
    Q_OBJECT

private slots:
    void twoUnitsOnePassesOneFails();
    void debiansProveReadsTheStream_data();
    void debiansProveReadsTheStream();
    void endedRunsWriteValidRecords_data();
    void endedRunsWriteValidRecords();
    void readerOfTheReportGoes_data();
    void readerOfTheReportGoes();
    void aPortThatCannotBeOpenedIsItsUnitsAlone();
    void serialNumberFromTheScript();
    void fourUnitsStartWithinTheSmallestMemoryLimit();
};

// Units are paired with serials in order: COM1 with A-1, COM2 with B-2. Only COM2's script
// switches "refuse" on, so only its vector fails.
void TestRunUnits::twoUnitsOnePassesOneFails()
{
    // The fault is switched on COM2's own simulated controller only.
    const QByteArray script = "test('version', function () {\n"
                              "  var v = version();\n"
                              "  measure('version', v.value, {equals: 'SIM-1.0'});\n"
                              "  measure('wait', v.waitMs, {min: 0, max: 3000, unit: 'ms'});\n"
                              "});\n"
                              "test('vector', function () {\n"
                              "  if (unit.port === 'COM2') simulator.fault('refuse', true);\n"
                              "  measure('vector', vector(400, 0, 0).outcome,\n"
                              "          {equals: 'acknowledged'});\n"
                              "});\n";
    StationRun r{QStringLiteral(DROVA_RUN_PATH)};
    r.start(script,
            {"--simulate",
             "--unit",
             "COM1",
             "--unit",
             "COM2",
             "--serial",
             "A-1",
             "--serial",
             "B-2",
             "--station",
             "line-3",
             "--operator",
             "Eva K."});
    const ProgramRun run = r.finish();

    // Exit 1: a unit failed, and nothing stopped the run itself.
    QCOMPARE(run.exitCode, 1);
    // The top-level plan 1..2 counts units. Each subtest indents its own plan of two tests by four
    // spaces.
    QVERIFY2(run.out.startsWith("TAP version 13\n1..2\n# Subtest: COM1 A-1\n    1..2\n"),
             run.out.constData());
    QString missing;
    // The lines must appear in this order but need not be adjacent. The first line not found is
    // stored in missing.
    QVERIFY2(linesInOrder(run.out,
                          {"    # measured version \"SIM-1.0\", expected \"SIM-1.0\": pass",
                           "    ok 1 - version",
                           "    ok 2 - vector",
                           "ok 1 - COM1 A-1",
                           "# Subtest: COM2 B-2",
                           "    ok 1 - version",
                           "    # measured vector \"refused\", expected \"acknowledged\": fail",
                           "    not ok 2 - vector",
                           "    # script.js:8: vector \"refused\", expected \"acknowledged\"",
                           "not ok 2 - COM2 B-2"},
                          &missing),
             qPrintable(missing + QStringLiteral(" is not in:\n") + run.out));

    const QByteArray junit = readFile(r.path("report.xml"));
    // 4 tests are 2 units times 2 tests each; the one failure is COM2's vector.
    QVERIFY(junit.contains("<testsuites name=\"script\" tests=\"4\" failures=\"1\""));
    const QList<JunitSummary> suites = readJunitSuites(junit);
    QCOMPARE(suites.size(), 2);
    QVERIFY2(suites[0].valid && suites[1].valid, qPrintable(suites[0].problem + suites[1].problem));
    QCOMPARE(suites[0].name, "COM1 A-1");
    QCOMPARE(suites[0].counts(), "2 0 0 0");
    QCOMPARE(suites[1].name, "COM2 B-2");
    QCOMPARE(suites[1].counts(), "2 1 0 0");
    // The wait measurement's unit is written as a property in the JUnit report.
    QVERIFY(junit.contains("<property name=\"wait.unit\" value=\"ms\"/>"));
    // Each unit's wire log is attached to its suite and to each of its tests, as CI servers read
    // it: 1 suite + 2 tests.
    for (const char *port : {"COM1", "COM2"}) {
        // Each wire log is named after its port, and the CI attachment marker quoting its path
        // must occur three times.
        const QByteArray attachment
            = "[[ATTACHMENT|" + r.path(QStringLiteral("wire.%1.jsonl").arg(port)).toUtf8() + "]]";
        QVERIFY2(QFileInfo::exists(r.path(QStringLiteral("wire.%1.jsonl").arg(port))), port);
        QCOMPARE(junit.count(attachment), 3);
    }

    // Keys start with the unit's serial, and the map sorts them, so "A-1_" comes first and "B-2_"
    // last.
    const QMap<QString, QJsonObject> records = r.records();
    QCOMPARE(records.size(), 2);
    const JsonSchema schema = recordSchema(QStringLiteral(DROVA_RECORD_SCHEMA));
    // Hex SHA-256 of the exact script bytes given to the run, which both records must carry.
    const QString sha256
        = QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex());
    for (auto record = records.begin(); record != records.end(); ++record) {
        const QStringList problems = schema.validate(record.value());
        QVERIFY2(problems.isEmpty(), qPrintable(record.key() + ": " + problems.join("; ")));
        QCOMPARE(record->value("station").toString(), "line-3");
        QCOMPARE(record->value("operator").toString(), "Eva K.");
        QCOMPARE(record->value("script").toObject().value("sha256").toString(), sha256);
        // Each unit sent "@V" once, through version(), and it was acknowledged both times.
        QCOMPARE(commandKind(*record, "@V").value("outcomes").toObject().value("acknowledged"), 1);
    }
    const QString passed = records.firstKey();
    const QString failed = records.lastKey();
    QVERIFY2(passed.startsWith("A-1_") && failed.startsWith("B-2_"), qPrintable(passed + failed));
    QCOMPARE(records[passed]["outcome"].toString(), "pass");
    QCOMPARE(records[passed]["unit"].toObject().value("port").toString(), "COM1");
    QCOMPARE(records[failed]["outcome"].toString(), "fail");
    QCOMPARE(testOutcomes(records[failed]), QStringList({"version pass", "vector fail"}));
    QCOMPARE(commandKind(records[passed], "L1").value("outcomes").toObject().value("acknowledged"),
             1);
    QCOMPARE(commandKind(records[failed], "L1").value("outcomes").toObject().value("refused"), 1);
    // tests[0] is "version", and its measurements[1] is "wait", the second measure() call. Its
    // limits keep the given numbers.
    const QJsonObject wait = records[passed]["tests"][0]["measurements"][1].toObject();
    QCOMPARE(wait.value("unit").toString(), "ms");
    QCOMPARE(wait.value("limits").toObject(), QJsonObject({{"min", 0}, {"max", 3000}}));

    // Each unit logs its own line.
    QCOMPARE(records[failed]["wireLog"].toString(), "wire.COM2.jsonl");
    QVERIFY(exchangeLogged(r.path("wire.COM1.jsonl")));
    QVERIFY(readFile(r.path("wire.COM2.jsonl")).contains("\"outcome\":\"refused\""));
    QVERIFY(!readFile(r.path("wire.COM1.jsonl")).contains("\"outcome\":\"refused\""));
    // With named units there is no shared wire.jsonl; each port has its own log.
    QVERIFY(!QFileInfo::exists(r.path("wire.jsonl")));
}

void TestRunUnits::endedRunsWriteValidRecords_data()
{
    QTest::addColumn<QStringList>("options");
    // The wire logs that show the run under way; empty: the run ends by itself.
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");

    // Without --unit the single unit's log is wire.jsonl, and one record is written.
    QTest::newRow("SIGTERM, one port")
        << QStringList{"--simulate"} << QStringList{"wire.jsonl"} << 128 + SIGTERM << "aborted";
    QTest::newRow("SIGTERM, two units")
        << QStringList{"--simulate", "--unit", "COM1", "--unit", "COM3"}
        << QStringList{"wire.COM1.jsonl", "wire.COM3.jsonl"} << 128 + SIGTERM << "aborted";
    // --run-timeout 1 ends the 60 s sleep after about one second: exit 2, outcome "timeout", and
    // no signal is sent.
    QTest::newRow("the run's time limit, two units")
        << QStringList{"--simulate", "--run-timeout", "1", "--unit", "COM2", "--unit", "COM4"}
        << QStringList{} << 2 << "timeout";
}

// The first test sleeps for 60 s, so the run always ends inside it. The expected outcomes are
// "waits error" and "later skipped".
void TestRunUnits::endedRunsWriteValidRecords()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, logs);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);

    StationRun r{QStringLiteral(DROVA_RUN_PATH)};
    r.start("test('waits', function () {\n"
            "  version();\n"
            "  sleep(60000);\n"
            "});\n"
            "test('later', function () {});\n",
            options);
    // Polls until every listed log shows an exchange, meaning version() reached each unit, so
    // SIGTERM arrives during the sleep. The wait is bounded by kRunTimeoutMs.
    if (!logs.isEmpty()) {
        QElapsedTimer timer;
        timer.start();
        const auto underWay = [&] {
            return std::all_of(logs.begin(), logs.end(), [&](const QString &log) {
                return exchangeLogged(r.path(log));
            });
        };
        while (!underWay() && timer.elapsed() < kRunTimeoutMs)
            QTest::qWait(kPollMs);
        QVERIFY(underWay());
        ::kill(static_cast<pid_t>(r.process.processId()), SIGTERM);
    }
    const ProgramRun run = r.finish();

    QCOMPARE(run.exitCode, exitCode);
    const QMap<QString, QJsonObject> records = r.records();
    // One record per --unit, or 1 when none is given. For example, "SIGTERM, one port" has 0 units
    // and expects 1 record.
    QCOMPARE(records.size(), qMax(1, static_cast<int>(options.count("--unit"))));
    const JsonSchema schema = recordSchema(QStringLiteral(DROVA_RECORD_SCHEMA));
    for (auto record = records.begin(); record != records.end(); ++record) {
        const QStringList problems = schema.validate(record.value());
        QVERIFY2(problems.isEmpty(), qPrintable(record.key() + ": " + problems.join("; ")));
        QCOMPARE(record->value("outcome").toString(), outcome);
        QCOMPARE(testOutcomes(*record), QStringList({"waits error", "later skipped"}));
        // version() ran once per unit before the run ended.
        QCOMPARE(commandKind(*record, "@V").value("count"), 1);
    }
    for (const JunitSummary &suite : readJunitSuites(readFile(r.path("report.xml")))) {
        QVERIFY2(suite.valid, qPrintable(suite.problem));
        QCOMPARE(suite.counts(), "2 0 1 1");
    }
    // The last line of the TAP stream is a "Bail out!" that names the cause.
    QVERIFY2(run.out.trimmed().endsWith(outcome == "timeout"
                                            ? "Bail out! the run timed out after 1 s"
                                            : "Bail out! interrupted by SIGTERM"),
             run.out.constData());
}

void TestRunUnits::readerOfTheReportGoes_data()
{
    // Whether the reader goes once the units are under way, or at once.
    QTest::addColumn<bool>("underWay");
    // "true" exits before reading anything, so output fails as soon as drova-run writes.
    QTest::newRow("at once") << false;
    // Nothing is written to the TAP stream while the units run: its reader is looked for.
    QTest::newRow("while the units run") << true;
}

// With --timeout 0 and a one-hour sleep, only a failed write to the reader ends the run.
void TestRunUnits::readerOfTheReportGoes()
{
    QFETCH(bool, underWay);

    StationRun r{QStringLiteral(DROVA_RUN_PATH)};
    // No time limit: only the reader's going ends the run. The reader reads nothing and goes
    // once the file "go" is there.
    r.start("test('waits', function () {\n"
            "  version();\n"
            "  sleep(3600000);\n"
            "});\n",
            {"--simulate", "--timeout", "0", "--unit", "COM1", "--unit", "COM2"},
            underWay ? QStringLiteral("{ until [ -e go ]; do sleep 0.05; done; }")
                     : QStringLiteral("true"));
    if (underWay) {
        QElapsedTimer timer;
        timer.start();
        // Both units must have exchanged before "go" is created, so the write fails while they are
        // under way.
        while (!(exchangeLogged(r.path("wire.COM1.jsonl"))
                 && exchangeLogged(r.path("wire.COM2.jsonl")))
               && timer.elapsed() < kRunTimeoutMs) {
            QTest::qWait(kPollMs);
        }
        writeFile(r.dir, QStringLiteral("go"), QByteArray());
    }
    const ProgramRun run = r.finish();

    // Exit 2, with EPIPE reported for standard output on stderr.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("drova-run: standard output: Broken pipe\n"), run.err.constData());
    const QByteArray junit = readFile(r.path("report.xml"));
    QVERIFY(junit.contains("the reader of the report went away"));
    for (const JunitSummary &suite : readJunitSuites(junit))
        QVERIFY2(suite.valid, qPrintable(suite.problem));
    const QMap<QString, QJsonObject> records = r.records();
    QCOMPARE(records.size(), 2);
    // Both units' records are still written, each as "aborted".
    for (const QJsonObject &record : records)
        QCOMPARE(record["outcome"].toString(), "aborted");
}

// The first line the simulator prints is read as the device path that COM1 uses.
void TestRunUnits::aPortThatCannotBeOpenedIsItsUnitsAlone()
{
    QProcess simulator;
    simulator.start(QStringLiteral(DROVA_SIM_PATH), QStringList());
    QVERIFY(simulator.waitForReadyRead(kRunTimeoutMs));
    const QString device = QString::fromLocal8Bit(simulator.readLine()).trimmed();

    StationRun r{QStringLiteral(DROVA_RUN_PATH)};
    r.start("test('version', function () {\n"
            "  expect(version().value === 'SIM-1.0', 'version');\n"
            "});\n",
            {"--unit", "COM1=" + device, "--unit", "COM2=" + r.path("no-such-tty")});
    const ProgramRun run = r.finish();
    // The simulator is killed only after drova-run has ended.
    simulator.kill();
    simulator.waitForFinished(kRunTimeoutMs);

    // Exit 2 even though COM1 passed.
    QCOMPARE(run.exitCode, 2);
    QString missing;
    QVERIFY2(linesInOrder(run.out,
                          {"# Subtest: COM1",
                           "    ok 1 - version",
                           "ok 1 - COM1",
                           "# Subtest: COM2",
                           "not ok 2 - COM2"},
                          &missing),
             qPrintable(missing + QStringLiteral(" is not in:\n") + run.out));
    // Only the unit's own stream says why it stopped: no "Bail out!" ends the others' run.
    QVERIFY2(run.out.contains("\n    # stopped: F E H L E R: Serielle Schnittstelle COM2"),
             run.out.constData());
    QVERIFY(!run.out.contains("Bail out!"));
    // The failing unit's stderr lines carry its port in brackets.
    QVERIFY2(run.err.contains("[COM2] drova-run: F E H L E R"), run.err.constData());

    const QMap<QString, QJsonObject> records = r.records();
    QCOMPARE(records.size(), 2);
    // Here the map's first key belongs to COM1, which passed with the simulator's device, and the
    // last to COM2, which has outcome "error".
    QCOMPARE(records.first()["outcome"].toString(), "pass");
    QCOMPARE(records.first()["unit"].toObject().value("device").toString(), device);
    QCOMPARE(records.last()["outcome"].toString(), "error");
    QVERIFY(records.last()["errors"][0]["message"].toString().contains("COM2"));
    const JsonSchema schema = recordSchema(QStringLiteral(DROVA_RECORD_SCHEMA));
    for (const QJsonObject &record : records)
        QVERIFY2(schema.validate(record).isEmpty(), qPrintable(schema.validate(record).join("; ")));
}

// No --serial is given: the script sets unit.serial from version(). The record's key and its
// unit.serial follow it, and the port defaults to COM1.
void TestRunUnits::serialNumberFromTheScript()
{
    StationRun r{QStringLiteral(DROVA_RUN_PATH)};
    r.start("test('identify', function () {\n"
            "  unit.serial = version().value;\n"
            "  expect(unit.serial === 'SIM-1.0', unit.serial);\n"
            "});\n",
            {"--simulate"});
    const ProgramRun run = r.finish();

    QCOMPARE(run.exitCode, 0);
    const QMap<QString, QJsonObject> records = r.records();
    QCOMPARE(records.size(), 1);
    QVERIFY2(records.firstKey().startsWith("SIM-1.0_"), qPrintable(records.firstKey()));
    QCOMPARE(records.first()["unit"].toObject().value("serial").toString(), "SIM-1.0");
    QCOMPARE(records.first()["unit"].toObject().value("port").toString(), "COM1");
    QVERIFY(recordSchema(QStringLiteral(DROVA_RECORD_SCHEMA)).validate(records.first()).isEmpty());
}

void TestRunUnits::fourUnitsStartWithinTheSmallestMemoryLimit()
{
    // The address space is capped at the limit times the units beyond what the process holds
    // once they are set up: each unit's threads and their memory arenas come first.
    StationRun r{QStringLiteral(DROVA_RUN_PATH)};
    // Passes "--max-memory 32" with four units, so the cap is 32 times 4 on top of what the
    // process holds after setup.
    r.start("test('v', function () {\n"
            "  expect(version().outcome === 'acknowledged', 'version');\n"
            "});\n",
            {"--simulate",
             "--max-memory",
             "32",
             "--unit",
             "COM1",
             "--unit",
             "COM2",
             "--unit",
             "COM3",
             "--unit",
             "COM4"});
    const ProgramRun run = r.finish();

    // Both streams go into the message so a refusal to start can be seen.
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QCOMPARE(r.records().size(), 4);
}

// Rows: every unit passes, or COM2's serial FAIL-2 makes its expect() fail, or TAP version 14 is
// asked for.
void TestRunUnits::debiansProveReadsTheStream_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("passes");
    QTest::newRow("passing") << QStringList() << QByteArray("TAP version 13\n1..2\n") << true;
    QTest::newRow("failing") << QStringList{"--serial", "A-1", "--serial", "FAIL-2"}
                             << QByteArray("TAP version 13\n1..2\n") << false;
    QTest::newRow("version 14 asked for")
        << QStringList{"--tap-version", "14"} << QByteArray("TAP version 14\n1..2\n") << true;
}

// prove, as Debian 12 ships it (TAP::Harness 3.44), refuses a stream that declares version 14
// ("we don't know about versions later than 13"), whatever the units did: by default the run
// declares 13, and its verdict is prove's.
void TestRunUnits::debiansProveReadsTheStream()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, header);
    QFETCH(bool, passes);
    // Skipped where prove is not on PATH.
    const QString prove = QStandardPaths::findExecutable(QStringLiteral("prove"));
    if (prove.isEmpty())
        QSKIP("prove is not installed (Debian's perl)");
    StationRun r{QStringLiteral(DROVA_RUN_PATH)};
    r.start("test('version', function () { expect(version().outcome === 'acknowledged'); });\n"
            "test('vector', function () {\n"
            "  measure('vector', vector(400, 0, 0).outcome, {equals: 'acknowledged'});\n"
            "  expect(unit.serial.indexOf('FAIL') !== 0, 'a unit that is to fail');\n"
            "});\n",
            QStringList{"--simulate", "--unit", "COM1", "--unit", "COM2", "--tap", "run.tap"}
                + options);
    const ProgramRun run = r.finish();
    QCOMPARE(run.exitCode, passes ? 0 : 1);
    const QByteArray tap = readFile(r.path(QStringLiteral("run.tap")));
    QVERIFY2(tap.startsWith(header), tap.constData());
    // A version 14 stream is only checked for its header; prove is not run on it.
    if (header.contains("14"))
        return;
    QProcess harness;
    harness.setWorkingDirectory(r.dir.path());
    // "-e cat" makes prove run cat on run.tap, so it reads the file's text as the TAP stream.
    harness.start(prove, {QStringLiteral("-e"), QStringLiteral("cat"), QStringLiteral("run.tap")});
    const ProgramRun proved = finishProgram(harness, kRunTimeoutMs);
    QVERIFY2(!proved.out.contains("TAP specified version"), proved.out.constData());
    QVERIFY2(proved.out.contains(passes ? "Result: PASS" : "Result: FAIL"), proved.out.constData());
    // prove's exit status must agree with the run's verdict.
    QCOMPARE(proved.exitCode == 0, passes);
}

QTEST_GUILESS_MAIN(TestRunUnits)
#include "tst_run_units.moc"
