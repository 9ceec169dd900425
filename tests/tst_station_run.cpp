// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run --serve as a station runs it, a process against its simulated units: the API during
// and after a run, a prompt answered by POST, the next run started with its serial numbers,
// the reports of each run kept, the records read back, the token's rules, the signals that end
// the station, Enter and Ctrl+D on its terminal.
#include "station_process.h"
#include "typing_terminal.h"

#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

using namespace drova;
using namespace drova::test;

namespace {

// The one timeout for every wait in these tests, taken from StationProcess so that its waits and
// these waits agree.
constexpr int kRunMs = StationProcess::kRunMs;

// A test that waits until a signal ends it.
const QByteArray kLongScript = R"(teardown(function () { log("teardown " + unit.port); });
test("waits", function () { sleep(600000); });
)";
// A test that passes at once with no prompt, so a run ends "done" with no answer from the
// operator.
const QByteArray kQuickScript = R"(test("passes", function () { message("fertig"); });
)";

// The ids of the prompts open now, in the order of their units, once there are `count` of
// them.
QList<int> openPrompts(StationPage &page, int count)
{
    // Keyed by unit, so values() comes out in the order of the units whatever order the API lists
    // the prompts in.
    QMap<int, int> ids;
    // Fewer when they do not come: the test compares.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // Cleared on each poll, so a prompt that closed between two polls is not kept.
            ids.clear();
            const QJsonArray prompts = snapshot(page).value(QStringLiteral("prompts")).toArray();
            for (const QJsonValue &prompt : prompts) {
                ids.insert(prompt.toObject().value(QStringLiteral("unit")).toInt(),
                           prompt.toObject().value(QStringLiteral("id")).toInt());
            }
            // Returning true ends the wait early; on timeout the map holds whatever was open last,
            // and the caller's size check fails.
            return ids.size() >= count;
        },
        kRunMs));
    return ids.values();
}

// The lines that drova-run wrote itself, not a sanitizer's report after them.
qsizetype drovaRunLines(const QByteArray &err)
{
    // A refusal must be exactly one line with this prefix; counting only those lines lets a
    // sanitizer's report after it pass.
    const QList<QByteArray> lines = err.split('\n');
    return std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) {
        return line.startsWith("drova-run:");
    });
}

// The records in the directory `path`, by serial number (or port), each its outcome.
QStringList recordOutcomes(const QString &path)
{
    QStringList outcomes;
    // Only *.json files in the directory count; each one is parsed as one record.
    for (const QString &name : QDir(path).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QJsonObject record = QJsonDocument::fromJson(readFile(path + u'/' + name)).object();
        const QJsonObject unit = record.value(QStringLiteral("unit")).toObject();
        const QString serial = unit.value(QStringLiteral("serial")).toString();
        // When a unit ran without a serial number the port stands in, as for COM2 in run 2, which
        // gives "COM2 fail".
        outcomes << (serial.isEmpty() ? unit.value(QStringLiteral("port")).toString() : serial)
                        + u' ' + record.value(QStringLiteral("outcome")).toString();
    }
    // Sorted, so the comparison does not depend on the directory's order; e.g. "4711 pass", "4712
    // fail", "A-1 fail", "COM2 fail".
    outcomes.sort();
    return outcomes;
}

} // namespace

// Each slot starts its own drova-run process with a fresh directory, so no state passes from one
// test to the next.
class TestStationRun : public QObject
{
    Q_OBJECT

private slots:
    void aRunAnsweredFromThePageThenTheNextStartedThere();
    void aSignalEndsTheStationAfterTheRunsTeardown_data();
    void aSignalEndsTheStationAfterTheRunsTeardown();
    void theTokenGuardsTheStation();
    void aTokenOthersMayReadIsRefused_data();
    void aTokenOthersMayReadIsRefused();
    void aPortInUseIsRefused();
    void enterOnTheTerminalStartsTheNextRun();
};

void TestStationRun::aRunAnsweredFromThePageThenTheNextStartedThere()
{
    StationProcess station(QStringLiteral(DROVA_RUN_PATH));
    // The records directory is made first; --record then names it by the relative path "records",
    // which station.path("records") reads back below.
    QVERIFY(QDir(station.dir.path()).mkdir(QStringLiteral("records")));
    // Two simulated units with serial numbers given in order: 4711 goes to COM1 and 4712 to COM2,
    // as the unit list below shows. Port 0 leaves the port to the system, and station.url carries
    // the one it got.
    QVERIFY2(station.start({QStringLiteral("--serve"),    QStringLiteral("127.0.0.1:0"),
                            QStringLiteral("--simulate"), QStringLiteral("--unit"),
                            QStringLiteral("COM1"),       QStringLiteral("--unit"),
                            QStringLiteral("COM2"),       QStringLiteral("--serial"),
                            QStringLiteral("4711"),       QStringLiteral("--serial"),
                            QStringLiteral("4712"),       QStringLiteral("--junit"),
                            QStringLiteral("eol.xml"),    QStringLiteral("--tap"),
                            QStringLiteral("eol.tap"),    QStringLiteral("--log"),
                            QStringLiteral("wire.jsonl"), QStringLiteral("--record"),
                            QStringLiteral("records"),    station.script(kLidScript)}),
             station.err);
    QVERIFY2(station.url.toString().startsWith(QStringLiteral("http://127.0.0.1:")),
             qPrintable(station.url.toString()));
    StationPage page(station.url);

    // Run 1 goes at once and waits for the operator's answers on the page.
    QList<int> prompts = openPrompts(page, 2);
    // One prompt for each unit, both open at once while run 1 waits.
    QCOMPARE(prompts.size(), 2);
    QJsonObject state = snapshot(page);
    QCOMPARE(state.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
    QCOMPARE(state.value(QStringLiteral("run")).toInt(), 1);
    const QJsonArray units = state.value(QStringLiteral("units")).toArray();
    QCOMPARE(units.size(), 2);
    QCOMPARE(units.at(0).toObject().value(QStringLiteral("serial")).toString(),
             QStringLiteral("4711"));
    QCOMPARE(units.at(1).toObject().value(QStringLiteral("serial")).toString(),
             QStringLiteral("4712"));
    const QJsonObject shown = state.value(QStringLiteral("prompts")).toArray().first().toObject();
    QCOMPARE(shown.value(QStringLiteral("text")).toString(), QStringLiteral("Deckel geschlossen?"));
    QCOMPARE(shown.value(QStringLiteral("input")).toString(), QStringLiteral("confirm"));
    // A start while a run is under way is refused with 409, and the run goes on.
    QCOMPARE(page.post(QStringLiteral("/api/start"), "{}").status, 409);
    for (const int id : prompts) {
        QCOMPARE(page.post(QStringLiteral("/api/prompts/%1").arg(id), R"({"answer": true})").status,
                 200);
    }
    // Polls the state until the run has ended after both answers, or fails after kRunMs.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(page), QStringLiteral("done"), kRunMs);

    // The result stays: the verdicts, the failed measurement, the message.
    state = snapshot(page);
    const QJsonObject passed = state.value(QStringLiteral("units")).toArray().at(0).toObject();
    const QJsonObject failed = state.value(QStringLiteral("units")).toArray().at(1).toObject();
    QCOMPARE(passed.value(QStringLiteral("outcome")).toString(), QStringLiteral("pass"));
    QCOMPARE(failed.value(QStringLiteral("outcome")).toString(), QStringLiteral("fail"));
    const QJsonObject travel = failed.value(QStringLiteral("tests"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QStringLiteral("measurements"))
                                   .toArray()
                                   .at(0)
                                   .toObject();
    QCOMPARE(travel.value(QStringLiteral("name")).toString(), QStringLiteral("X travel"));
    // The failed unit's first test holds the measurement that failed: "X travel" at 395 with the
    // verdict fail.
    QCOMPARE(travel.value(QStringLiteral("value")).toInt(), 395);
    QCOMPARE(travel.value(QStringLiteral("verdict")).toString(), QStringLiteral("fail"));
    QCOMPARE(passed.value(QStringLiteral("log")).toArray().first().toObject(),
             (QJsonObject{{QStringLiteral("kind"), QStringLiteral("message")},
                          {QStringLiteral("text"), QStringLiteral("Teil einlegen")}}));
    // The process outlives the run: the station stays up and waits for the next start.
    QCOMPARE(station.process.state(), QProcess::Running);

    // Run 2 from the page, with a serial number for COM1 and COM2's left to the script.
    const StationPage::Reply started
        = page.post(QStringLiteral("/api/start"), R"({"serials": ["A-1", ""]})");
    // 202 means the start was taken; the 409 right after shows run 2 is already under way.
    QCOMPARE(started.status, 202);
    QCOMPARE(page.post(QStringLiteral("/api/start"), "{}").status, 409);
    prompts = openPrompts(page, 2);
    QCOMPARE(prompts.size(), 2);
    state = snapshot(page);
    QCOMPARE(state.value(QStringLiteral("run")).toInt(), 2);
    QCOMPARE(
        state.value(QStringLiteral("units")).toArray().at(0).toObject().value("serial").toString(),
        QStringLiteral("A-1"));
    QCOMPARE(
        state.value(QStringLiteral("units")).toArray().at(1).toObject().value("serial").toString(),
        QString());
    // prompts[0] belongs to COM1, since openPrompts sorts by unit; answering false makes COM1
    // fail, as checked below.
    QCOMPARE(
        page.post(QStringLiteral("/api/prompts/%1").arg(prompts[0]), R"({"answer": false})").status,
        200);
    QCOMPARE(
        page.post(QStringLiteral("/api/prompts/%1").arg(prompts[1]), R"({"answer": true})").status,
        200);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(page), QStringLiteral("done"), kRunMs);
    QCOMPARE(snapshot(page)
                 .value(QStringLiteral("units"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("outcome"))
                 .toString(),
             QStringLiteral("fail"));

    // Each run's reports and logs: run 1's kept, run 2's beside them.
    const QList<JunitSummary> first = readJunitSuites(readFile(station.path("eol.xml")));
    const QList<JunitSummary> second = readJunitSuites(readFile(station.path("eol.run2.xml")));
    QCOMPARE(first.size(), 2);
    QCOMPARE(second.size(), 2);
    QCOMPARE(first[0].name, QStringLiteral("COM1 4711"));
    QCOMPARE(second[0].name, QStringLiteral("COM1 A-1"));
    QCOMPARE(second[0].failures, 1);
    const QByteArray tap = readFile(station.path("eol.tap"));
    QVERIFY2(tap.contains("# Subtest: COM1 4711\n")
                 && tap.contains("    # message: Teil einlegen\n")
                 && tap.contains("    # teardown COM1\n"),
             tap);
    QVERIFY(readFile(station.path("eol.run2.tap")).contains("# Subtest: COM1 A-1\n"));
    // The wire logs are one per unit, the port before the extension; run 2 puts ".run2" before the
    // port.
    for (const char *log :
         {"wire.COM1.jsonl", "wire.COM2.jsonl", "wire.run2.COM1.jsonl", "wire.run2.COM2.jsonl"}) {
        QVERIFY2(QFile::exists(station.path(QString::fromLatin1(log))), log);
    }
    // Four records: two runs with two units each, COM2's second one under its port.
    QCOMPARE(recordOutcomes(station.path("records")),
             (QStringList{"4711 pass", "4712 fail", "A-1 fail", "COM2 fail"}));

    // The records through the API, as --history reads them.
    const QJsonArray history = page.getJson(QStringLiteral("/api/records?serial=4712")).array();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).toObject().value(QStringLiteral("outcome")).toString(),
             QStringLiteral("fail"));
    QVERIFY(page.getJson(QStringLiteral("/api/records?serial=9999")).array().isEmpty());
    // "..%2Fetc" decodes to "../etc", a serial number that is not a plain name, and the query is
    // refused with 400 rather than answered empty.
    QCOMPARE(page.get(QStringLiteral("/api/records?serial=..%2Fetc")).status, 400);

    // SIGTERM while it waits for a start ends it at once.
    const ProgramRun ended = station.end(SIGTERM);
    QCOMPARE(ended.exitCode, 143);
    QVERIFY2(ended.err.contains("drova-run: run 2 ended with exit status 1; the next starts from "
                                + station.url.toString().toUtf8()),
             ended.err);
}

void TestStationRun::aSignalEndsTheStationAfterTheRunsTeardown_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");

    // The exit code is 128 plus the signal's number: SIGTERM is 15, so 143; SIGINT is 2, so 130.
    QTest::newRow("SIGTERM in a sleep") << kLongScript << SIGTERM << 143;
    QTest::newRow("SIGINT in a sleep") << kLongScript << SIGINT << 130;
    QTest::newRow("SIGTERM while a prompt waits")
        << QByteArray(R"(teardown(function () { log("teardown " + unit.port); });
test("waits", function () { prompt("Deckel geschlossen?"); });
)") << SIGTERM
        << 143;
}

void TestStationRun::aSignalEndsTheStationAfterTheRunsTeardown()
{
    QFETCH(QByteArray, script);
    QFETCH(int, signal);
    QFETCH(int, exitCode);

    StationProcess station(QStringLiteral(DROVA_RUN_PATH));
    QVERIFY(QDir(station.dir.path()).mkdir(QStringLiteral("records")));
    QVERIFY2(station.start({QStringLiteral("--serve"),
                            QStringLiteral("0"),
                            QStringLiteral("--simulate"),
                            QStringLiteral("--serial"),
                            QStringLiteral("4711"),
                            QStringLiteral("--tap"),
                            QStringLiteral("eol.tap"),
                            QStringLiteral("--record"),
                            QStringLiteral("records"),
                            station.script(script)}),
             station.err);
    StationPage page(station.url);
    // The test has begun: its sleep is under way.
    QTRY_VERIFY_WITH_TIMEOUT(!snapshot(page)
                                  .value(QStringLiteral("units"))
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value(QStringLiteral("tests"))
                                  .toArray()
                                  .isEmpty(),
                             kRunMs);
    const ProgramRun ended = station.end(signal);
    QCOMPARE(ended.exitCode, exitCode);
    const QByteArray tap = readFile(station.path("eol.tap"));
    // The teardown still ran after the signal, and the TAP stream ends with a bail-out that names
    // the signal.
    QVERIFY2(tap.contains("# teardown COM1\n") && tap.contains("Bail out! interrupted by SIG"),
             tap);
    // The interrupted run is still recorded, with the outcome "aborted".
    QCOMPARE(recordOutcomes(station.path("records")), QStringList{"4711 aborted"});
}

void TestStationRun::theTokenGuardsTheStation()
{
    StationProcess station(QStringLiteral(DROVA_RUN_PATH));
    const QString token = writeFile(station.dir, QStringLiteral("token"), "s3cret-token\n");
    // Owner read and write only (0600): a token that the group or others may read is refused (see
    // the next test).
    QVERIFY(QFile::setPermissions(token, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY2(station.start({QStringLiteral("--serve"),
                            QStringLiteral("127.0.0.1:0"),
                            QStringLiteral("--serve-token"),
                            token,
                            QStringLiteral("--simulate"),
                            QStringLiteral("--serial"),
                            QStringLiteral("4711"),
                            station.script(kQuickScript)}),
             station.err);
    StationPage without(station.url);
    // Without the token the API answers 401 and gives no state.
    QCOMPARE(without.get(QStringLiteral("/api/state")).status, 401);
    StationPage page(station.url, "s3cret-token");
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(page), QStringLiteral("done"), kRunMs);
    // The station keeps its records in its own database without --record.
    QVERIFY(QFile::exists(station.path("data/drova/records.sqlite")));
    const QJsonArray history = page.getJson(QStringLiteral("/api/records?serial=4711")).array();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).toObject().value(QStringLiteral("outcome")).toString(),
             QStringLiteral("pass"));
    // The records need the token too, not just the state.
    QCOMPARE(without.get(QStringLiteral("/api/records?serial=4711")).status, 401);
    const ProgramRun ended = station.end(SIGTERM);
    QCOMPARE(ended.exitCode, 143);
    // The token's content never shows in either output stream.
    QVERIFY(!ended.err.contains("s3cret"));
    QVERIFY(!ended.out.contains("s3cret"));
}

void TestStationRun::aTokenOthersMayReadIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The file "token" is made with this mode; 0: not made.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("said");

    // With 0644 others may read the file; the message gives the mode and how to fix it.
    QTest::newRow("others may read it")
        << QStringList{"--serve", "0", "--serve-token", "token"} << 0644
        << QByteArray("drova-run: --serve-token: token: others may read it (mode 0644): chmod "
                      "600 it\n");
    // Group read (0640) is refused with the same wording as others' read.
    QTest::newRow("the group may read it")
        << QStringList{"--serve", "0", "--serve-token", "token"} << 0640
        << QByteArray("drova-run: --serve-token: token: others may read it (mode 0640)");
    // A missing file is refused with its name; the reason that follows comes from the system, so
    // only the start is matched.
    QTest::newRow("no such file") << QStringList{"--serve", "0", "--serve-token", "missing"} << 0
                                  << QByteArray("drova-run: --serve-token: missing: ");
    // No file is made: this one is refused at parse time, before any token is read.
    QTest::newRow("beyond the loopback without a token")
        << QStringList{"--serve", "0.0.0.0:0"} << 0
        << QByteArray("drova-run: option '--serve': 0.0.0.0 is beyond the loopback: the station "
                      "view there needs --serve-token FILE\n");
}

void TestStationRun::aTokenOthersMayReadIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QFETCH(QByteArray, said);

    StationProcess station(QStringLiteral(DROVA_RUN_PATH));
    // chmod sets the exact mode bits, including the group and other bits the row is about.
    if (mode != 0) {
        const QString token = writeFile(station.dir, QStringLiteral("token"), "s3cret-token\n");
        QVERIFY(::chmod(token.toLocal8Bit().constData(), static_cast<mode_t>(mode)) == 0);
    }
    // Started directly and waited on to its end, since each of these command lines must end the
    // process rather than bring up a station.
    station.process.start(QStringLiteral(DROVA_RUN_PATH),
                          arguments << QStringLiteral("--simulate")
                                    << station.script(kQuickScript));
    const ProgramRun run = finishProgram(station.process, kRunMs);
    // Exit status 2 for a refused command line.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(said), run.err);
    // One line of drova-run's (a sanitizer's report may follow).
    QCOMPARE(drovaRunLines(run.err), 1);
    QVERIFY(!run.err.contains("s3cret"));
    // Nothing on standard output: no run took place.
    QCOMPARE(run.out, QByteArray());
}

void TestStationRun::aPortInUseIsRefused()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    StationProcess station(QStringLiteral(DROVA_RUN_PATH));
    station.process.start(QStringLiteral(DROVA_RUN_PATH),
                          {QStringLiteral("--serve"),
                           QString::number(taken.serverPort()),
                           QStringLiteral("--simulate"),
                           station.script(kQuickScript)});
    const ProgramRun run = finishProgram(station.process, kRunMs);
    QCOMPARE(run.exitCode, 2);
    // The refusal names the address and port it tried; the system's reason follows the last ": ".
    QVERIFY2(run.err.startsWith("drova-run: --serve: cannot listen on 127.0.0.1:"
                                + QByteArray::number(taken.serverPort()) + ": "),
             run.err);
    QCOMPARE(drovaRunLines(run.err), 1);
    // No run went without its station.
    QCOMPARE(run.out, QByteArray());
}

void TestStationRun::enterOnTheTerminalStartsTheNextRun()
{
    TypingTerminal terminal;
    StationProcess station(QStringLiteral(DROVA_RUN_PATH));
    // Standard input is the terminal, so drova-run reads the lines typed on it as an operator
    // would.
    station.process.setStandardInputFile(terminal.path());
    QVERIFY2(station.start({QStringLiteral("--serve"),
                            QStringLiteral("0"),
                            QStringLiteral("--simulate"),
                            QStringLiteral("--junit"),
                            QStringLiteral("eol.xml"),
                            station.script(kQuickScript)}),
             station.err);
    StationPage page(station.url);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(page), QStringLiteral("done"), kRunMs);
    // readAllStandardError drains the pipe, so each poll appends to station.err and earlier text
    // is kept for the later checks.
    QTRY_VERIFY_WITH_TIMEOUT(
        (station.err += station.process.readAllStandardError()).contains("or with Enter here"),
        kRunMs);
    // A serial number that is none starts nothing, and says why.
    terminal.type("../x\n");
    // The bad serial is refused with a message, and the station keeps waiting rather than starting
    // a run.
    QTRY_VERIFY_WITH_TIMEOUT((station.err += station.process.readAllStandardError())
                                 .contains("drova-run: not started: serial number '../x'"),
                             kRunMs);
    terminal.type("B-7\n");
    QJsonObject state;
    // Run 2 started from the typed line; the wait needs both run 2 and "done", since "done" alone
    // would match run 1.
    QTRY_VERIFY_WITH_TIMEOUT((state = snapshot(page)).value(QStringLiteral("run")).toInt() == 2
                                 && state.value(QStringLiteral("state")).toString()
                                        == QLatin1String("done"),
                             kRunMs);
    QCOMPARE(
        state.value(QStringLiteral("units")).toArray().at(0).toObject().value("serial").toString(),
        QStringLiteral("B-7"));
    QCOMPARE(readJunit(readFile(station.path("eol.run2.xml"))).tests, 1);
    // Run 1's report is kept next to run 2's, one test in each.
    QCOMPARE(readJunit(readFile(station.path("eol.xml"))).tests, 1);
    // Ctrl+D ends the station, with the last run's status.
    QTRY_COMPARE_WITH_TIMEOUT(
        (station.err += station.process.readAllStandardError()).count("or with Enter here"),
        2,
        kRunMs);
    // "\x04" is Ctrl+D; typed at the start of a line on a terminal it reads as end of input.
    terminal.type("\x04");
    const ProgramRun ended = finishProgram(station.process, kRunMs);
    QCOMPARE(station.process.state(), QProcess::NotRunning);
    // Exit status 0, the status of the last run, which passed.
    QCOMPARE(ended.exitCode, 0);
}

QTEST_GUILESS_MAIN(TestStationRun)
#include "tst_station_run.moc"
