// SPDX-License-Identifier: GPL-3.0-or-later
// A script's prompts to the operator and its messages: prompt() with a desk that answers (or
// does not) from another thread, its arguments checked, no operator, a time-out and a stop that
// withdraw the prompt.
#include "ending_signals.h"
#include "run_control.h"
#include "script_runner.h"
#include "unit_recorder.h"

#include <QJSEngine>
#include <QJsonValue>
#include <QTest>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

using namespace drova;
using namespace std::chrono_literals;

namespace {

// The script name that the runner and the recorder are given; the run's record and problems name
// the script by it.
constexpr char kScriptName[] = "prompts.js";
constexpr int kWaitMs = 5000;

// A desk that answers each prompt with the next of its answers, after a while, from a thread of
// its own; with no answer left it never answers.
class PlayedDesk final : public OperatorDesk
{
public:
    // Joins every answering thread before the desk's mutex and open map go away, because each
    // thread captures this and touches both after its sleep; a desk whose answers are still
    // sleeping waits here.
    ~PlayedDesk() override
    {
        for (std::thread &thread : m_threads)
            thread.join();
    }

    // Answers are taken from the front, one per ask, at the moment of asking; an ask with none
    // left stays open until it is withdrawn.
    QList<QJsonValue> answers;
    // What canAnswer() reports: false models a desk that is there but has no operator, so the
    // runner must not ask it.
    bool answering = true;
    // Each answer comes this long after its ask, from a thread of its own, so the runner really
    // waits for it.
    std::chrono::milliseconds delay = 20ms;

    bool canAnswer() const override { return answering; }
    // Keeps the prompt, files the callback under a fresh id, and with an answer left starts a
    // thread that calls the callback after the delay; the id returned is the one the runner later
    // withdraws by.
    int ask(const Prompt &prompt, std::function<void(const QJsonValue &)> answered) override
    {
        const std::lock_guard lock(m_mutex);
        // Ids count from 1, so a desk's first prompt is id 1, the value the time-out tests expect
        // in withdrawn().
        const int id = ++m_lastId;
        m_asked.append(prompt);
        m_open.insert(id, std::move(answered));
        if (!answers.isEmpty()) {
            // The answer is taken out here, under the lock, so two prompts asked in a row get the
            // first and second answers in that order, whichever thread wakes first.
            m_threads.emplace_back([this, id, answer = answers.takeFirst()] {
                std::this_thread::sleep_for(delay);
                // Checking and taking under one lock makes an answer and a withdrawal exclusive: a
                // withdrawn id is no longer open and gets no answer, and take() removes the
                // callback so it runs at most once.
                const std::lock_guard lock(m_mutex);
                if (m_open.contains(id))
                    m_open.take(id)(answer);
            });
        }
        return id;
    }
    // Notes the id only if it was still open, so withdrawing a prompt already answered, or an
    // unknown id, leaves withdrawn() as it was.
    void withdraw(int id) override
    {
        const std::lock_guard lock(m_mutex);
        if (m_open.remove(id) > 0)
            m_withdrawn.append(id);
    }

    // Copies under the lock, because answering threads may still be running when a test reads it.
    QList<Prompt> asked() const
    {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }
    QList<int> withdrawn() const
    {
        const std::lock_guard lock(m_mutex);
        return m_withdrawn;
    }

private:
    // Guards every member below; mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    int m_lastId = 0;
    QList<Prompt> m_asked;
    // Callbacks of the prompts asked and neither answered nor withdrawn yet.
    QMap<int, std::function<void(const QJsonValue &)>> m_open;
    QList<int> m_withdrawn;
    std::vector<std::thread> m_threads;
};

// What the outputs were told besides the record: the messages and log lines, in order.
class Told final : public RunObserver
{
public:
    QStringList lines;

    // Logs lose their unit and messages keep it, so one list shows both the order of logs and
    // messages and the unit each message was for.
    void logged(int, const QString &text) override { lines << QStringLiteral("log ") + text; }
    void messaged(int unit, const QString &text) override
    {
        lines << QStringLiteral("message %1 ").arg(unit) + text;
    }
};

// A script run by the runner alone, as a unit's part of drova-run runs it, without a line.
struct ScriptRun
{
    // The finished record of unit 0, as UnitRecorder::finish() gives it.
    UnitRecord record;
    // Everything the RunObserver was told, as "log TEXT" or "message UNIT TEXT", in order.
    QStringList told;
};

// Builds an engine, the run control with the given per-test time limit and one recorder for unit 0
// on port COM3, runs the program once with the desk (null: none) and returns the record and what
// was told; the 60 s default keeps the limit out of tests that are not about it.
ScriptRun
runScript(const QString &program, OperatorDesk *desk, std::chrono::milliseconds testTimeout = 60s)
{
    QJSEngine engine;
    EndingSignals endingSignals;
    RunLimits limits;
    limits.testTimeout = testTimeout;
    limits.maxMemoryMib = 0;
    RunControl control(engine, endingSignals, limits);
    Told told;
    std::ostringstream diagnostics;
    UnitRecorder report(0, QString::fromLatin1(kScriptName), diagnostics, told, false);
    UnitIdentity identity;
    // The port that every prompt carries; theAnswerComesBackByItsInput compares prompt.port with
    // it.
    identity.port = QStringLiteral("COM3");
    report.setIdentity(identity);
    ScriptRunner runner(engine, report, control, diagnostics, false);
    runner.setOperatorDesk(desk);
    runner.run(program, QString::fromLatin1(kScriptName));
    // finish() is called only after run() has returned, so the record holds every test the script
    // ran.
    return {report.finish(), told.lines};
}

// "failure MESSAGE" or "error MESSAGE" for each problem of the test `index`.
QStringList problems(const UnitRecord &record, int index)
{
    QStringList lines;
    // QList::value() gives a default TestResult for an index out of range, so a test that is
    // missing yields an empty list rather than a crash.
    for (const TestProblem &problem : record.suite.tests.value(index).problems) {
        // Any kind other than Error is written as a failure.
        lines << (problem.kind == TestProblem::Kind::Error ? QStringLiteral("error ")
                                                           : QStringLiteral("failure "))
                     + problem.message;
    }
    return lines;
}

// A test that prompts and logs what came back: "TYPE:VALUE".
QString promptingTest(const QString &call)
{
    // The first test logs typeof and value, so an answer true shows as "boolean:true" and a null
    // answer as "object:null"; the second test is empty and shows whether the run went on after
    // the first.
    return QStringLiteral("test('asks', function () { var a = %1; log(typeof a + ':' + a); });\n"
                          "test('goes on', function () {});\n")
        .arg(call);
}

} // namespace

class TestOperatorPrompts : public QObject
{
    Q_OBJECT

private slots:
    void theAnswerComesBackByItsInput_data();
    void theAnswerComesBackByItsInput();
    void wrongArgumentsAskNothing_data();
    void wrongArgumentsAskNothing();
    void noOperatorIsAnErrorOfTheTest_data();
    void noOperatorIsAnErrorOfTheTest();
    void aPromptOutsideTheTestsWithoutOperatorIsAnErrorOfTheRun();
    void noAnswerInTimeFailsTheTestAndReturnsNull();
    void theTestsTimeLimitEndsTheWaitAndWithdrawsThePrompt();
    void messagesGoToTheOutputsWithoutWaiting();
};

// Each row: the prompt() call, the desk's answer, what the test logged, and the input and choices
// the desk was asked with.
void TestOperatorPrompts::theAnswerComesBackByItsInput_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<QString>("logged");
    // The prompt as the desk got it: "INPUT CHOICES".
    QTest::addColumn<QString>("asked");

    // With no options the input is confirm and there are no choices, so the asked text ends in a
    // single space.
    QTest::newRow("confirm by default")
        << "prompt('Deckel geschlossen?')" << QJsonValue(true) << "boolean:true"
        << "confirm ";
    QTest::newRow("confirm, no") << "prompt('Deckel geschlossen?', {input: 'confirm'})"
                                 << QJsonValue(false) << "boolean:false"
                                 << "confirm ";
    QTest::newRow("text") << "prompt('Seriennummer?', {input: 'text', timeoutS: 30})"
                          << QJsonValue(QStringLiteral("SN-1")) << "string:SN-1"
                          << "text ";
    // The choices reach the desk in the script's order; joined with "|" they give the row's asked
    // text.
    QTest::newRow("choice") << "prompt('Farbe?', {input: 'choice', choices: ['Rot', 'Blau']})"
                            << QJsonValue(QStringLiteral("Blau")) << "string:Blau"
                            << "choice Rot|Blau";
}

void TestOperatorPrompts::theAnswerComesBackByItsInput()
{
    QFETCH(QString, call);
    QFETCH(QJsonValue, answer);
    QFETCH(QString, logged);
    QFETCH(QString, asked);

    PlayedDesk desk;
    // One answer for the one prompt; the delay makes the runner wait for it from another thread.
    desk.answers = {answer};
    const ScriptRun run = runScript(promptingTest(call), &desk);
    QCOMPARE(run.record.outcome, RunOutcome::Pass);
    QCOMPARE(run.told, QStringList{QStringLiteral("log ") + logged});
    QCOMPARE(desk.asked().size(), 1);
    const Prompt prompt = desk.asked().first();
    const QStringList inputs{
        QStringLiteral("text"), QStringLiteral("confirm"), QStringLiteral("choice")};
    // The list maps the Prompt input enum's values 0, 1 and 2 to text, confirm and choice, so it
    // depends on that order of the enum.
    QCOMPARE(inputs.at(static_cast<int>(prompt.input)) + u' ' + prompt.choices.join(u'|'), asked);
    QCOMPARE(prompt.port, QStringLiteral("COM3"));
    QCOMPARE(prompt.unit, 0);
    // An answered prompt is not withdrawn; only a wait that ended without an answer withdraws.
    QVERIFY(desk.withdrawn().isEmpty());
}

// Each row: a call with wrong arguments and the start of the error it must raise; rows may give a
// prefix only, because the test compares with startsWith().
void TestOperatorPrompts::wrongArgumentsAskNothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("error");

    QTest::newRow("no text") << "prompt()"
                             << "TypeError: prompt: text must be a string, not undefined";
    QTest::newRow("a number for text") << "prompt(5)"
                                       << "TypeError: prompt: text must be a string, not 5";
    QTest::newRow("empty text") << "prompt('  ')"
                                << "RangeError: prompt: text is empty";
    QTest::newRow("text too long")
        << "prompt('x'.repeat(4097))"
        << "RangeError: prompt: text must be at most 4096 characters, not 4097";
    QTest::newRow("options not an object")
        << "prompt('x', 'text')"
        << "TypeError: prompt: the options must be an object, not \"text\"";
    QTest::newRow("a misspelt option")
        << "prompt('x', {imput: 'text'})"
        << "TypeError: prompt: unknown option 'imput' (it takes input, choices, timeoutS)";
    QTest::newRow("timeout in the wrong unit") << "prompt('x', {timeoutMs: 500})"
                                               << "TypeError: prompt: unknown option 'timeoutMs'";
    QTest::newRow("no such input") << "prompt('x', {input: 'yes'})"
                                   << "TypeError: prompt: input must be \"confirm\", \"text\" or "
                                      "\"choice\", not \"yes\"";
    QTest::newRow("a choice without choices")
        << "prompt('x', {input: 'choice'})"
        << "TypeError: prompt: choices must be an array of 1 to 64 different, non-empty strings, "
           "not undefined";
    // These rows name only the start of the RangeError, so they hold whatever the message says
    // after it.
    QTest::newRow("no choices") << "prompt('x', {input: 'choice', choices: []})"
                                << "RangeError: prompt: choices must be an array";
    QTest::newRow("a choice twice") << "prompt('x', {input: 'choice', choices: ['a', 'a']})"
                                    << "RangeError: prompt: choices must be an array";
    QTest::newRow("an empty choice") << "prompt('x', {input: 'choice', choices: ['a', ' ']})"
                                     << "RangeError: prompt: choices must be an array";
    QTest::newRow("a number as a choice")
        << "prompt('x', {input: 'choice', choices: ['a', 1]})"
        << "TypeError: prompt: choices must be an array of 1 to 64 different, non-empty strings, "
           "not 1";
    QTest::newRow("choices without a choice")
        << "prompt('x', {input: 'text', choices: ['a']})"
        << "TypeError: prompt: choices go with input \"choice\"";
    QTest::newRow("a timeout as text") << "prompt('x', {timeoutS: '5'})"
                                       << "TypeError: prompt: timeoutS must be a number, not \"5\"";
    QTest::newRow("no time") << "prompt('x', {timeoutS: 0})"
                             << "RangeError: prompt: timeoutS must be a number of seconds from "
                                "0.001 to 2147483, not 0";
    QTest::newRow("a negative time") << "prompt('x', {timeoutS: -1})"
                                     << "RangeError: prompt: timeoutS must be";
    QTest::newRow("NaN") << "prompt('x', {timeoutS: NaN})"
                         << "RangeError: prompt: timeoutS must be";
    QTest::newRow("forever") << "prompt('x', {timeoutS: Infinity})"
                             << "RangeError: prompt: timeoutS must be";
    // message() checks its text as prompt() does, with the same 4096-character limit.
    QTest::newRow("a message that is no text")
        << "message({})"
        << "TypeError: message: text must be a string, not an object";
    QTest::newRow("a message too long")
        << "message('x'.repeat(5000))"
        << "RangeError: message: text must be at most 4096 characters, not 5000";
}

void TestOperatorPrompts::wrongArgumentsAskNothing()
{
    QFETCH(QString, call);
    QFETCH(QString, error);

    PlayedDesk desk;
    // The desk has an answer ready, yet it must not be asked: the arguments are checked before any
    // prompt reaches it.
    desk.answers = {QJsonValue(true)};
    const ScriptRun run = runScript(promptingTest(call), &desk);
    const QStringList got = problems(run.record, 0);
    QCOMPARE(got.size(), 1);
    // The problem is an error of the first test, as a thrown exception is; on a mismatch the
    // message that came is printed.
    QVERIFY2(got.first().startsWith(QStringLiteral("error ") + error), qPrintable(got.first()));
    QVERIFY(desk.asked().isEmpty());
    // Nothing was logged, so the script stopped at the bad call and did not reach log().
    QVERIFY(run.told.isEmpty());
    // The next test runs.
    QCOMPARE(run.record.suite.tests.size(), 2);
    QVERIFY(run.record.suite.tests[1].passed());
}

// With no desk at all and with a desk that cannot answer, the test must get the same error.
void TestOperatorPrompts::noOperatorIsAnErrorOfTheTest_data()
{
    QTest::addColumn<bool>("desk");

    QTest::newRow("no desk") << false;
    QTest::newRow("a desk that cannot answer") << true;
}

void TestOperatorPrompts::noOperatorIsAnErrorOfTheTest()
{
    QFETCH(bool, desk);

    PlayedDesk unanswered;
    // Built for both rows, but passed to the run only in the row that has a desk.
    unanswered.answering = false;
    const ScriptRun run = runScript(promptingTest(QStringLiteral("prompt('Deckel geschlossen?')")),
                                    desk ? &unanswered : nullptr);
    // The test has an error, as one that threw: the unit fails.
    QCOMPARE(run.record.outcome, RunOutcome::Fail);
    QCOMPARE(problems(run.record, 0),
             QStringList{QStringLiteral(
                 "error no operator to answer \"Deckel geschlossen?\" (drova-run --serve, or a "
                 "terminal as standard input, answers prompts)")});
    QCOMPARE(run.record.suite.tests[0].problems.first().line, 1);
    // Never a silent default: null, and the test has its error.
    QCOMPARE(run.told, QStringList{QStringLiteral("log object:null")});
    // With canAnswer() false, ask() is never called.
    QVERIFY(unanswered.asked().isEmpty());
    QVERIFY(run.record.suite.tests[1].passed());
}

void TestOperatorPrompts::aPromptOutsideTheTestsWithoutOperatorIsAnErrorOfTheRun()
{
    // A prompt in the script's top level, outside any test, with no desk: the run ends in Error,
    // with one error of the suite, and the test defined after it is recorded as skipped.
    const ScriptRun run = runScript(QStringLiteral("prompt('Seriennummer?', {input: 'text'});\n"
                                                   "test('never runs', function () {});\n"),
                                    nullptr);
    QCOMPARE(run.record.outcome, RunOutcome::Error);
    QCOMPARE(run.record.suite.errors.size(), 1);
    QVERIFY2(run.record.suite.errors.first().message.startsWith(
                 QStringLiteral("no operator to answer \"Seriennummer?\"")),
             qPrintable(run.record.suite.errors.first().message));
    QVERIFY(run.record.suite.tests.first().skipped);
}

void TestOperatorPrompts::noAnswerInTimeFailsTheTestAndReturnsNull()
{
    PlayedDesk desk;
    // The desk has no answers, so it never answers and only the 0.2 s time-out ends the wait.
    const ScriptRun run
        = runScript(promptingTest(QStringLiteral("prompt('Deckel geschlossen? ' + 'x'.repeat(100), "
                                                 "{timeoutS: 0.2})")),
                    &desk);
    QCOMPARE(run.record.outcome, RunOutcome::Fail);
    // A time-out is a failure, not an error; the prompt's text of 120 characters is cut to its
    // first 60, the 20 before the x's and 40 x's, followed by "...".
    QCOMPARE(problems(run.record, 0),
             QStringList{QStringLiteral("failure no answer to \"Deckel geschlossen? ")
                         + QString(40, u'x') + QStringLiteral("...\" within 0.2 s")});
    QCOMPARE(run.told, QStringList{QStringLiteral("log object:null")});
    QCOMPARE(desk.asked().size(), 1);
    // The runner withdrew the unanswered prompt, id 1, when it stopped waiting.
    QCOMPARE(desk.withdrawn(), QList<int>{1});
    // The test lasted at least the 0.2 s the script gave, so the wait was real.
    QVERIFY(run.record.suite.tests[0].seconds >= 0.2);
}

void TestOperatorPrompts::theTestsTimeLimitEndsTheWaitAndWithdrawsThePrompt()
{
    PlayedDesk desk;
    // The prompt has no timeoutS of its own and the desk never answers, so only the test's limit
    // of 300 ms ends the wait.
    const ScriptRun run
        = runScript(promptingTest(QStringLiteral("prompt('Deckel geschlossen?')")), &desk, 300ms);
    // The limit ends only this test: its prompt is withdrawn and the next test still runs and
    // passes.
    QCOMPARE(problems(run.record, 0), QStringList{QStringLiteral("failure timed out after 0.3 s")});
    QCOMPARE(desk.withdrawn(), QList<int>{1});
    QVERIFY(run.record.suite.tests[1].passed());
}

void TestOperatorPrompts::messagesGoToTheOutputsWithoutWaiting()
{
    PlayedDesk desk;
    // Messages go to the outputs and not to the desk, so the script does not wait; an empty
    // message is taken, unlike a prompt's empty text.
    const ScriptRun run = runScript(QStringLiteral("test('shows', function () {\n"
                                                   "    message('Teil einlegen');\n"
                                                   "    log('after');\n"
                                                   "    message('');\n"
                                                   "});\n"),
                                    &desk);
    QCOMPARE(run.record.outcome, RunOutcome::Pass);
    // The message, the log and the empty message come in the script's order, each message with
    // unit 0.
    QCOMPARE(run.told,
             (QStringList{QStringLiteral("message 0 Teil einlegen"),
                          QStringLiteral("log after"),
                          QStringLiteral("message 0 ")}));
    QVERIFY(desk.asked().isEmpty());
}

QTEST_GUILESS_MAIN(TestOperatorPrompts)
#include "tst_operator_prompts.moc"
