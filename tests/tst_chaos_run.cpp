// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run under the chaos soak's faults: a script switches the simulated controller's faults
// on the soak's seeded schedule while each of its tests sends one command, which allows every
// outcome, and measures its outcome against "acknowledged", as a production script would. Every
// report must tell each exchange as the wire log has it: a fault is that fault's outcome and a
// failed test in TAP, JUnit and the record alike, never a pass, and the record's counts are the
// log's.
#include "chaos_schedule.h"
#include "exchange_statistics.h"
#include "run_reports.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <map>
#include <set>

using namespace drova;
using namespace drova::test;

namespace {

constexpr uint32_t kSeed = 28;
constexpr int64_t kScheduleMs = 40000;
constexpr int kTests = 160;
// Each test starts at its slot of the schedule, or at once when the faults held it back.
constexpr int kSlotMs = 250;
constexpr int kReturnWaitMs = 5000;
// Generous: the faults cost up to 3 s an exchange, and the machine may be busy.
constexpr int kRunTimeoutMs = 240000;
// Enough kinds of fault met to say that the run was one of chaos.
constexpr std::size_t kFewestFaultOutcomes = 3;
const QString kAcknowledged = QStringLiteral("acknowledged");

// The schedule as a script's array: [atMs, name] or [atMs, name, value].
QByteArray scheduleScript(const std::vector<ScheduledSwitch> &schedule)
{
    QByteArray items;
    for (const ScheduledSwitch &scheduled : schedule) {
        const std::size_t blank = scheduled.line.find(' ');
        QByteArray item = QByteArray::number(static_cast<qlonglong>(scheduled.atMs)) + ", \""
                          + QByteArray::fromStdString(switchName(scheduled.line)) + '"';
        if (blank != std::string::npos) {
            const QByteArray value = QByteArray::fromStdString(scheduled.line.substr(blank + 1));
            item += ", "
                    + (value == "on"    ? QByteArray("true")
                       : value == "off" ? QByteArray("false")
                                        : value);
        }
        items += (items.isEmpty() ? "" : ",\n    ") + ('[' + item + ']');
    }
    return "var schedule = [\n    " + items + "\n];\n";
}

QByteArray chaosScript()
{
    // At the end of the schedule every fault that stays on goes off, and the controller is
    // quick again; the tests that a busy machine held back ask the status only, which a
    // memory reported full by garbage (0x03 amid it, and no 0x02 ever after) does not hold
    // back: they end soon after.
    std::vector<ScheduledSwitch> schedule = chaosSchedule(kSeed, kScheduleMs);
    for (const char *off : {"no-cr off", "refuse off", "delay 0", "silent 0", "rate 1000"})
        schedule.push_back({kScheduleMs, off});
    return scheduleScript(schedule)
           + "var next = 0;\n"
             "var start = 0;\n"
             // Every outcome is taken: the measurement against "acknowledged" is the verdict.
             "var any = {allow: ['refused', 'wrong reply', 'late reply', 'no CR', "
             "'no acknowledgment', 'memory full', 'cut at the reply cap', 'device failed', "
             "'port closed']};\n"
             "function due() {\n"
             "    if (start === 0)\n"
             "        start = Date.now();\n"
             "    while (next < schedule.length && Date.now() - start >= schedule[next][0]) {\n"
             "        var s = schedule[next++];\n"
             "        if (s.length > 2)\n"
             "            simulator.fault(s[1], s[2]);\n"
             "        else\n"
             "            simulator.fault(s[1]);\n"
             "    }\n"
             "}\n"
             "for (let i = 1; i <= "
           + QByteArray::number(kTests)
           + "; ++i) {\n"
             "    test('exchange ' + i, function () {\n"
             "        due();\n"
             "        var early = start + i * "
           + QByteArray::number(kSlotMs)
           + " - Date.now();\n"
             "        if (early > 0)\n"
             "            sleep(early);\n"
             "        due();\n"
             "        if (!portOpen())\n"
             "            waitPortOpen("
           + QByteArray::number(kReturnWaitMs)
           + ");\n"
             "        var late = Date.now() - start > "
           + QByteArray::number(static_cast<qlonglong>(kScheduleMs))
           + ";\n"
             "        var r = i % 4 === 0 || late ? status(any) : vector(1, 0, 0, any);\n"
             "        measure('outcome', r.outcome, {equals: 'acknowledged'});\n"
             "    });\n"
             "}\n";
}

using CountsByKind = std::map<QString, std::map<QString, int>>;

// "KIND OUTCOME=N ..." a line per kind, for a readable comparison.
QString countsText(const CountsByKind &counts)
{
    QStringList lines;
    for (const auto &[kind, byOutcome] : counts) {
        QString line = kind;
        for (const auto &[outcome, count] : byOutcome)
            line += QStringLiteral(" %1=%2").arg(outcome).arg(count);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestChaosRun : public QObject
{
    Q_OBJECT

private slots:
    void everyFaultIsReportedAsItsOutcome();
};

void TestChaosRun::everyFaultIsReportedAsItsOutcome()
{
    QTemporaryDir dir;
    const QString script = writeFile(dir, QStringLiteral("chaos.js"), chaosScript());
    const QString wireLog = dir.filePath(QStringLiteral("wire.log"));
    const QString junit = dir.filePath(QStringLiteral("report.xml"));
    const QString tap = dir.filePath(QStringLiteral("tap.txt"));
    const QString records = dir.filePath(QStringLiteral("records"));
    QVERIFY(QDir().mkpath(records));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(DROVA_RUN_PATH),
                  {QStringLiteral("--simulate"),
                   QStringLiteral("--log"),
                   wireLog,
                   QStringLiteral("--junit"),
                   junit,
                   QStringLiteral("--tap"),
                   tap,
                   QStringLiteral("--record"),
                   records,
                   script});
    const ProgramRun run = finishProgram(process, kRunTimeoutMs);
    QVERIFY2(process.state() == QProcess::NotRunning, "drova-run did not end in time");
    QCOMPARE(run.exitCode, 1);

    // The wire log: the outcome of each command the script gave, and the counts per kind; the
    // losses and returns of the device, which the record, stderr and TAP tell alike.
    QStringList logged;
    CountsByKind logCounts;
    QStringList lineEvents;
    for (const QJsonObject &record : wireLogRecords(wireLog)) {
        const QString event = record.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("device lost") || event == QLatin1String("device back")) {
            lineEvents << event + u' ' + record.value(QStringLiteral("reason")).toString();
            continue;
        }
        if (event != QLatin1String("exchange"))
            continue;
        const QString command = record.value(QStringLiteral("command")).toString();
        const QString outcome = record.value(QStringLiteral("outcome")).toString();
        ++logCounts[QString::fromStdString(ExchangeStatistics::commandKind(command.toStdString()))]
                   [outcome];
        if (!command.isEmpty())
            logged << outcome;
    }

    const QStringList recordFiles = QDir(records).entryList(QDir::Files);
    QCOMPARE(recordFiles.size(), 1);
    const QJsonObject record
        = QJsonDocument::fromJson(readFile(QDir(records).filePath(recordFiles.first()))).object();
    QCOMPARE(record.value(QStringLiteral("outcome")).toString(), QStringLiteral("fail"));
    const QJsonArray tests = record.value(QStringLiteral("tests")).toArray();
    QCOMPARE(tests.size(), kTests);
    QVERIFY2(!lineEvents.isEmpty(), "the chaos never took the device away");
    QStringList recordEvents;
    for (const QJsonValue &value : record.value(QStringLiteral("events")).toArray()) {
        const QJsonObject event = value.toObject();
        recordEvents << event.value(QStringLiteral("event")).toString() + u' '
                            + event.value(QStringLiteral("reason")).toString();
    }
    QCOMPARE(recordEvents, lineEvents);
    // stderr says each loss, and nothing else; TAP has a comment for each event.
    const QStringList lost = lineEvents.filter(QStringLiteral("device lost"));
    const QStringList errLines = QString::fromUtf8(run.err).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(errLines.size(), lost.size());
    for (qsizetype i = 0; i < errLines.size(); ++i) {
        QVERIFY2(errLines[i].startsWith(QStringLiteral("drova-run: COM1: device lost at "))
                     && errLines[i].endsWith(u'(' + lost[i].mid(qsizetype(sizeof("device lost")))
                                             + u')'),
                 qPrintable(errLines[i]));
    }
    const QString tapText = QString::fromUtf8(readFile(tap));
    QCOMPARE(tapText.count(QStringLiteral("\n# COM1: device lost at ")), lost.size());
    QCOMPARE(tapText.count(QStringLiteral("\n# COM1: device back at ")),
             lineEvents.size() - lost.size());

    const JunitSummary summary = readJunit(readFile(junit));
    QVERIFY2(summary.valid, qPrintable(summary.problem));
    QCOMPARE(summary.tests, kTests);
    QCOMPARE(summary.errors, 0);
    const QStringList tapLines = QString::fromUtf8(readFile(tap)).split(QLatin1Char('\n'));
    static const QRegularExpression verdictLine(QStringLiteral("^(ok|not ok) (\\d+) - "));

    QStringList measured;
    std::set<QString> faultOutcomes;
    int failed = 0;
    qsizetype junitAt = 0;
    int tapVerdicts = 0;
    for (const QJsonValue &value : tests) {
        const QJsonObject test = value.toObject();
        const QString name = test.value(QStringLiteral("name")).toString();
        const QJsonArray measurements = test.value(QStringLiteral("measurements")).toArray();
        QCOMPARE(measurements.size(), 1);
        const QJsonObject measurement = measurements.first().toObject();
        const QString outcome = measurement.value(QStringLiteral("value")).toString();
        const bool passed = outcome == kAcknowledged;
        measured << outcome;
        if (!passed) {
            faultOutcomes.insert(outcome);
            ++failed;
        }
        const QString verdict = passed ? QStringLiteral("pass") : QStringLiteral("fail");
        QVERIFY2(test.value(QStringLiteral("outcome")).toString() == verdict
                     && measurement.value(QStringLiteral("verdict")).toString() == verdict,
                 qPrintable(name + QStringLiteral(": ") + outcome));

        // JUnit: the testcase, and after it a failure that names the outcome, or nothing.
        QVERIFY(junitAt < summary.elements.size());
        QCOMPARE(summary.elements[junitAt++], name);
        const bool junitFailure
            = junitAt < summary.elements.size()
              && summary.elements[junitAt].startsWith(QStringLiteral("failure "));
        QVERIFY2(junitFailure == !passed, qPrintable(name + QStringLiteral(": ") + outcome));
        if (junitFailure) {
            QVERIFY2(
                summary.elements[junitAt].contains(QLatin1Char('"') + outcome + QLatin1Char('"')),
                qPrintable(summary.elements[junitAt]));
            ++junitAt;
        }

        // TAP: the test's verdict line, in its place.
        while (tapVerdicts < tapLines.size()
               && !verdictLine.match(tapLines[tapVerdicts]).hasMatch())
            ++tapVerdicts;
        QVERIFY(tapVerdicts < tapLines.size());
        const QString expectedTap = (passed ? QStringLiteral("ok ") : QStringLiteral("not ok "))
                                    + QString::number(measured.size()) + QStringLiteral(" - ")
                                    + name;
        QCOMPARE(tapLines[tapVerdicts++], expectedTap);
    }
    QCOMPARE(summary.failures, failed);
    QCOMPARE(measured, logged);

    // The record's statistics are the log's, kind by kind and outcome by outcome.
    CountsByKind recordCounts;
    for (const QJsonValue &value : record.value(QStringLiteral("exchanges")).toArray()) {
        const QJsonObject kind = value.toObject();
        const QJsonObject outcomes = kind.value(QStringLiteral("outcomes")).toObject();
        for (auto it = outcomes.begin(); it != outcomes.end(); ++it) {
            if (it.value().toInt() != 0)
                recordCounts[kind.value(QStringLiteral("command")).toString()][it.key()]
                    = it.value().toInt();
        }
    }
    QCOMPARE(countsText(recordCounts), countsText(logCounts));

    qInfo("%d tests, %d failed on %s",
          kTests,
          failed,
          qPrintable(QStringList(faultOutcomes.begin(), faultOutcomes.end()).join(u", ")));
    // The run met the faults and went on between them.
    QVERIFY(failed < kTests);
    QVERIFY2(faultOutcomes.size() >= kFewestFaultOutcomes,
             qPrintable(QStringList(faultOutcomes.begin(), faultOutcomes.end()).join(u", ")));
}

QTEST_GUILESS_MAIN(TestChaosRun)
#include "tst_chaos_run.moc"
