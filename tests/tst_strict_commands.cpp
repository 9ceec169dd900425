// SPDX-License-Identifier: GPL-3.0-or-later
// Every command function of a script against every fault switch of the simulated controller, in
// process on a stepped clock: without `allow`, a fault fails the command's test with one line
// that names its outcome; with the outcome allowed, the same command passes.
#include "recording_window.h"
#include "script_api.h"
#include "script_functions.h"
#include "simulated_device.h"
#include "stepped_simulation.h"

#include <QJSEngine>
#include <QTest>

#include <algorithm>
#include <set>

using namespace drova;
using namespace drova::test;

namespace {

// A memory of one entry that stays full once it is: a stream stalls after its first vector.
SimulatorOptions stuckFull()
{
    SimulatorOptions options;
    options.memoryEntries = 1;
    options.stuckFull = true;
    return options;
}

// A script's API on the simulated controller, the failures of its expectations kept.
struct Fixture : SteppedSimulation
{
    CommandHandlers handlers{console};
    QJSEngine engine;
    ScriptApi api{engine, console, handlers, [this](int ms) {
                      clock.advance(ms);
                  }};
    QStringList failures;

    explicit Fixture(const SimulatorOptions &options = {})
        : SteppedSimulation(options)
    {
        installScriptApi(engine, api);
        api.setExpectationFailed(
            [this](const QString &line, const QString &) { failures.append(line); });
    }
};

// Each command function with arguments that send something; the stream paced by the replies.
const std::vector<std::pair<QString, QString>> kCalls{
    {"version", ""},
    {"status", ""},
    {"position", "'X'"},
    {"startSpeed", "200"},
    {"endSpeed", "600, 0"},
    {"brakeAngle", "600, 5"},
    {"rampLength", "250"},
    {"referenceOffset", "5"},
    {"referenceDirection", "'positive'"},
    {"signal", "true"},
    {"waitTime", "10"},
    {"zAxisMode", "'plotter'"},
    {"stepMode", "'full'"},
    {"driveSignal", "'pbl'"},
    {"referenceRun", ""},
    {"vector", "1, 0, 0"},
    {"halt", ""},
    {"stop", ""},
    {"reset", ""},
    {"pause", ""},
    {"resume", ""},
    {"send", "'@B'"},
    {"stream", "2, {pace: 'ack'}"},
};

QString callWith(const std::pair<QString, QString> &call, const QString &options)
{
    const QString separator
        = call.second.isEmpty() || options.isEmpty() ? QString() : QStringLiteral(", ");
    return call.first + u'(' + call.second + separator + options + u')';
}

bool isMove(const QString &function)
{
    return function == "vector" || function == "referenceRun" || function == "stream";
}

} // namespace

class TestStrictCommands : public QObject
{
    Q_OBJECT

private slots:
    void everyCommandIsInTheMatrix();
    void faults_data();
    void faults();
    void aStreamThatStalls();
};

// A command added to the table joins the matrix below.
void TestStrictCommands::everyCommandIsInTheMatrix()
{
    std::set<QString> listed;
    for (const auto &call : kCalls)
        listed.insert(call.first);
    for (const ScriptFunction &function : scriptFunctions()) {
        if (function.checked) {
            const QString name = QString::fromLatin1(
                function.name().data(), static_cast<qsizetype>(function.name().size()));
            QVERIFY2(listed.contains(name), qPrintable(name));
        }
    }
}

void TestStrictCommands::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("allowedCall");
    // The outcome that the fault gives the command; empty where the fault leaves it alone.
    QTest::addColumn<QString>("outcome");

    // Refusals are for moves only; an answer later than the 3 s wait is no acknowledgment.
    const std::vector<std::pair<QString, QString>> faults{{"silent 60000", "no acknowledgment"},
                                                          {"garble", "wrong reply"},
                                                          {"no-cr on", "no CR"},
                                                          {"refuse on", "refused"},
                                                          {"delay 3020", "no acknowledgment"}};
    for (const auto &[fault, outcome] : faults) {
        for (const auto &call : kCalls) {
            const QString touched
                = fault == "refuse on" && !isMove(call.first) ? QString() : outcome;
            QTest::addRow("%s, %s", qPrintable(fault), qPrintable(call.first))
                << fault << callWith(call, {})
                << callWith(call, QStringLiteral("{allow: ['%1']}").arg(outcome)) << touched;
        }
    }
}

void TestStrictCommands::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, call);
    QFETCH(QString, allowedCall);
    QFETCH(QString, outcome);

    for (const bool allowed : {false, true}) {
        Fixture f;
        QCOMPARE(f.device.command(fault.toStdString()), std::string());
        const QJSValue result = f.engine.evaluate(allowed ? allowedCall : call);
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        if (allowed || outcome.isEmpty()) {
            QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
            continue;
        }
        // One line, naming the call and the outcome.
        QCOMPARE(f.failures.size(), 1);
        const QString &line = f.failures.first();
        QVERIFY2(line.startsWith(call.left(call.indexOf(u'(') + 1)), qPrintable(line));
        QVERIFY2(line.contains(outcome), qPrintable(line));
    }
}

// A stream that stops before its count fails unless its test expects it to.
void TestStrictCommands::aStreamThatStalls()
{
    for (const bool allowed : {false, true}) {
        Fixture f(stuckFull());
        const QJSValue result = f.engine.evaluate(
            allowed ? "stream(3, {pace: 'ack', stallMs: 1000, allow: ['stalled']})"
                    : "stream(3, {pace: 'ack', stallMs: 1000})");
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QCOMPARE(result.property("stopped").toString(), "stalled");
        QCOMPARE(f.failures,
                 allowed ? QStringList()
                         : QStringList{"stream(3, {\"pace\":\"ack\",\"stallMs\":1000}): stalled "
                                       "(1 of 3 sent)"});
    }
}

QTEST_GUILESS_MAIN(TestStrictCommands)
#include "tst_strict_commands.moc"
