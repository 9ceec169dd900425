// SPDX-License-Identifier: GPL-3.0-or-later
// The script runner: a test script evaluated, then its tests run in order, each result reported.
#pragma once

#include "run_control.h"
#include "script_prompts.h"
#include "test_report.h"

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>

class QJSEngine;

namespace drova {

class UnitRecorder;
class ScriptApi;

// Runs a test script: evaluates it, which registers its tests and teardown functions, then runs
// each test in order, the teardown functions after each and once more at the end, and gives
// every result to the report. A test may return a promise: it ends when the promise settles.
// The script's global functions are the runner's (test, teardown, expect, log, console) and
// the API object's.
class ScriptRunner final : public QObject
{
    Q_OBJECT

public:
    // How long the teardown functions may take, each time they run.
    static constexpr std::chrono::seconds kTeardownBudget{5};

    // `progress`: a one-line display of the running test on `diagnostics` (a terminal).
    ScriptRunner(QJSEngine &engine,
                 UnitRecorder &report,
                 RunControl &control,
                 std::ostream &diagnostics,
                 bool progress);

    // Who answers the script's prompts; none: no one can.
    void setOperatorDesk(OperatorDesk *desk) { m_prompts.setDesk(desk); }

    // Runs the script whose text is `program`, read from `path`.
    void run(const QString &program, const QString &path);
    // Called before the last teardown when an ending signal stopped the run, with its number.
    void onSignalStop(std::function<void(int signalNumber)> stopped)
    {
        m_signalStop = std::move(stopped);
    }

    // test(name, fn, {measurements: [...]}): the names of the measurements that the test must
    // take; one that it does not take fails it.
    Q_INVOKABLE void addTest(const QString &name,
                             const QJSValue &function,
                             const QString &stack,
                             const QJSValue &options);
    Q_INVOKABLE void addTeardown(const QJSValue &function);
    // A failure (error false) or an error where `stack` shows, or at `line` when it shows none.
    Q_INVOKABLE void fail(bool error, const QString &message, const QString &stack, int line);
    Q_INVOKABLE void log(const QString &text);
    // measure(name, value, limits): records the value and its verdict in the running test, and
    // fails it with one line when the value is outside its limits. Returns the verdict.
    Q_INVOKABLE bool measure(const QJSValue &name,
                             const QJSValue &value,
                             const QJSValue &limits,
                             const QString &stack);
    // prompt(text, options): the operator's answer, or null and a problem of the test when none
    // came (no operator, its time ran out, the script was stopped).
    Q_INVOKABLE QJSValue prompt(const QJSValue &text,
                                const QJSValue &options,
                                const QString &stack);
    // message(text): a line for the operator, without waiting.
    Q_INVOKABLE void message(const QJSValue &text);
    // unit.serial, unit.port, unit.station, unit.operator.
    Q_INVOKABLE QString unitField(const QString &key);
    Q_INVOKABLE void setSerial(const QJSValue &serial);
    // The promise that a test returned has settled.
    Q_INVOKABLE void settled() { m_settled = true; }

    // Gives the unit a serial number that its script sets, or names the port of the other unit
    // of the run that has it; empty for a run of one unit.
    using SerialClaim = std::function<std::optional<QString>(const QString &serial)>;
    void setSerialClaim(SerialClaim claim) { m_claimSerial = std::move(claim); }

private:
    struct Test
    {
        QString name;
        QJSValue function;
        int line = 0;
        // The measurements that it declared.
        QStringList measurements;
    };

    bool engineUsable();
    QJSValue call(const QJSValue &function, const QJSValueList &arguments);
    // Calls a test or teardown function and waits for the promise it may return.
    void callScript(const QJSValue &function, int line);
    void reportUnhandledRejections(int line);
    void evaluate(const QString &program, const QString &absolutePath);
    void runTest(int number, const Test &test);
    void runTeardown();
    // Each measurement that `test` declared and did not take: recorded unset, and a failure.
    void reportUnsetMeasurements(const Test &test);
    // Why a stretch of script was stopped, as its problem.
    TestProblem stopProblem(StopReason reason, std::chrono::milliseconds limit, int line) const;
    void addProblem(const TestProblem &problem);
    QList<ScriptFrame> scriptFrames(const QString &stack) const;
    QString stopText(StopReason reason) const;

    void showProgress(int number, const QString &name);
    void clearProgress();

    QJSEngine &m_engine;
    UnitRecorder &m_report;
    RunControl &m_control;
    std::ostream &m_diagnostics;
    bool m_progress;
    ScriptPrompts m_prompts;
    QString m_scriptUrl;
    QJSValue m_helpers;
    QList<Test> m_tests;
    QList<QJSValue> m_teardowns;
    // The test that runs now; problems outside a test are errors of the run.
    std::optional<TestResult> m_current;
    int m_currentNumber = 0;
    bool m_errorsOutsideTests = false;
    bool m_inTeardown = false;
    bool m_settled = false;
    // Where the script was when it was stopped, 0 if not known.
    int m_stoppedAt = 0;
    // A test shows why the run ended: it was cut short by it.
    bool m_stopCarried = false;
    SerialClaim m_claimSerial;
    // Why the unit ended: its script set the serial number of another unit.
    std::optional<QString> m_identityTaken;
    std::function<void(int)> m_signalStop;
};

} // namespace drova
