// SPDX-License-Identifier: GPL-3.0-or-later
// prompt() in drova-run as a process: without an operator an error of its test, past its time
// limit a failure, and answered at a terminal, one unit's prompt after the other's.
#include "station_process.h"
#include "typing_terminal.h"

#include <QTest>

using namespace drova;
using namespace drova::test;

namespace {

// The one wait limit for every test here: finishing a process, polling the page and waiting for
// prompts.
constexpr int kRunMs = StationProcess::kRunMs;

} // namespace

class TestRunPrompts : public QObject
{
    Q_OBJECT

private slots:
    void aPromptWithoutAnOperatorIsAnError();
    void aPromptNotAnsweredInTimeFails();
    void aPromptAnsweredAtTheTerminal();
};

void TestRunPrompts::aPromptWithoutAnOperatorIsAnError()
{
    // The process is started directly, with no --serve and with standard input not a terminal, so
    // prompt() has no one to answer it.
    StationProcess station(QStringLiteral(DROVA_RUN_PATH));
    // Standard input is no terminal, and no --serve: no one can answer.
    station.process.start(QStringLiteral(DROVA_RUN_PATH),
                          {QStringLiteral("--simulate"), station.script(kLidScript)});
    const ProgramRun run = finishProgram(station.process, kRunMs);
    // Exit 1 goes with the failed lid test, while identify still passes.
    QCOMPARE(run.exitCode, 1);
    // linesInOrder writes into this what it did not find, and the failure message prints it above
    // the whole output.
    QString missing;
    QVERIFY2(
        linesInOrder(run.out,
                     {QStringLiteral("# message: Teil einlegen"),
                      QStringLiteral("ok 1 - identify"),
                      QStringLiteral("not ok 2 - lid"),
                      QStringLiteral("# eol.js:7: no operator to answer \"Deckel geschlossen?\" "
                                     "(drova-run --serve, or a terminal as standard input, "
                                     "answers prompts)"),
                      QStringLiteral("# eol.js:7: the lid is open")},
                     &missing),
        qPrintable(missing + QStringLiteral(" in:\n") + QString::fromUtf8(run.out)));
}

void TestRunPrompts::aPromptNotAnsweredInTimeFails()
{
    StationProcess station(QStringLiteral(DROVA_RUN_PATH));
    // timeoutS 0.5 lets the prompt expire after half a second, as the failure text "within 0.5 s"
    // confirms.
    QVERIFY2(station.start({QStringLiteral("--serve"),
                            QStringLiteral("0"),
                            QStringLiteral("--simulate"),
                            station.script(R"(test("lid", function () {
    var answer = prompt("Deckel geschlossen?", {timeoutS: 0.5});
    log("answer " + answer);
});
)")}),
             station.err);
    StationPage page(station.url);
    // QTRY polls the page until its state reads "done" or kRunMs runs out.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(page), QStringLiteral("done"), kRunMs);
    const QJsonObject unit
        = snapshot(page).value(QStringLiteral("units")).toArray().at(0).toObject();
    QCOMPARE(unit.value(QStringLiteral("outcome")).toString(), QStringLiteral("fail"));
    QCOMPARE(
        unit.value(QStringLiteral("tests")).toArray().at(0).toObject().value("failures").toArray(),
        QJsonArray{QStringLiteral("no answer to \"Deckel geschlossen?\" within 0.5 s")});
    // The prompt was taken off the page again.
    QVERIFY(snapshot(page).value(QStringLiteral("prompts")).toArray().isEmpty());
    // With --serve the process does not end by itself after the run. 143 is 128 plus SIGTERM's 15.
    const ProgramRun ended = station.end(SIGTERM);
    QCOMPARE(ended.exitCode, 143);
    // The expired prompt returned null, which the script logged as "answer null".
    QVERIFY2(ended.out.contains("# answer null\n"), ended.out);
}

void TestRunPrompts::aPromptAnsweredAtTheTerminal()
{
    // The terminal is given to drova-run as standard input, so prompts are answered by what is
    // typed on it.
    TypingTerminal terminal;
    StationProcess station(QStringLiteral(DROVA_RUN_PATH));
    station.process.setStandardInputFile(terminal.path());
    station.process.start(QStringLiteral(DROVA_RUN_PATH),
                          {QStringLiteral("--simulate"),
                           QStringLiteral("--unit"),
                           QStringLiteral("COM1"),
                           QStringLiteral("--unit"),
                           QStringLiteral("COM2"),
                           station.script(kLidScript)});
    // The units' prompts one at a time, each after its port.
    QByteArray err;
    // The count must exceed the number already answered, one prompt the first time and two the
    // second. So "y" is never typed before the next unit's prompt has appeared.
    for (int answered = 0; answered < 2; ++answered) {
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Waits up to 50 ms for output so that the poll does not spin. Prompts
                         // arrive on standard error, which is collected across both rounds.
                         station.process.waitForReadyRead(50);
                         err += station.process.readAllStandardError();
                         return err.count("] Deckel geschlossen? [y/n]\n") > answered;
                     },
                     kRunMs),
                 err);
        terminal.type("y\n");
    }
    const ProgramRun run = finishProgram(station.process, kRunMs);
    // Exit 1 goes with the COM2 subtest being reported not ok, even though its lid test passed.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(err.contains("[COM1] Deckel geschlossen? [y/n]\n")
                 && err.contains("[COM2] Deckel geschlossen? [y/n]\n"),
             err);
    QString missing;
    // Each unit's tests appear as an indented subtest, followed by that unit's own result line.
    QVERIFY2(linesInOrder(run.out,
                          {QStringLiteral("# Subtest: COM1"),
                           QStringLiteral("    ok 2 - lid"),
                           QStringLiteral("ok 1 - COM1"),
                           QStringLiteral("# Subtest: COM2"),
                           QStringLiteral("    ok 2 - lid"),
                           QStringLiteral("not ok 2 - COM2")},
                          &missing),
             qPrintable(missing));
}

QTEST_GUILESS_MAIN(TestRunPrompts)
#include "tst_run_prompts.moc"
