// SPDX-License-Identifier: GPL-3.0-or-later
// The events of a run, which its outputs (TAP, JUnit, the records, the station view) receive
// alike, the records that a run leaves, and the operator's desk that answers a script's prompts.
#pragma once

#include "unit_result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace drova {

// What befell a unit's line while its script ran, as the wire log has it.
struct LineEvent
{
    enum class Kind { DeviceLost, DeviceBack };

    Kind kind = Kind::DeviceLost;
    // The device's path, and why it was lost ("no such device", ...; empty for a return).
    QString path;
    QString reason;
    QDateTime time;
};

// One unit's run as it ended: plain data, from which every output writes what it writes.
struct UnitRecord
{
    // The unit's place in the run, from 0, in the order of --unit.
    int index = 0;
    UnitIdentity identity;
    // Its tests, in order, those not run marked skipped; errors outside the tests.
    SuiteReport suite;
    QList<LineEvent> events;
    RunOutcome outcome = RunOutcome::Error;
    // Why the unit's run ended before its end, and the signal that ended it (0: none).
    std::optional<QString> earlyEnd;
    int signalNumber = 0;
    // An output of the unit (its wire log, its record) could not be written.
    bool outputFailed = false;
    // The record as the records keep it (docs/record.md).
    QJsonObject record;
};

// A whole run: every unit's record, in the order of --unit, and the run as a whole.
struct RunResult
{
    // The script's name, when the run started and how long it took, and the errors that kept
    // the run from its units (a report that cannot be opened).
    SuiteReport suite;
    QList<UnitRecord> units;
    // An output of the run as a whole could not be written.
    bool outputFailed = false;
};

// The exit status of a run, from its records alone: 2 when an output failed, 128 + the number of
// the signal that ended it, 2 for an error, a time-out or an abort, 1 for a failed test, else 0.
int runExitCode(const RunResult &run);

// The events of a run, in the order they happen. The events of a unit come on the thread that
// runs that unit's script, so an observer that keeps state guards it; runStarted and runEnded
// come on the program's main thread. `unit` is the unit's index. Every function does nothing
// unless an output overrides it.
class RunObserver
{
public:
    virtual ~RunObserver() = default;

    // Before any unit starts: the number of the run (1 for the first of a station's runs), the
    // script's file name, and each unit as the command line names it.
    virtual void runStarted(int run, const QString &scriptName, const QList<UnitIdentity> &units)
    {
        Q_UNUSED(run);
        Q_UNUSED(scriptName);
        Q_UNUSED(units);
    }
    // The unit's identity changed: its serial number was set by the script, its device found.
    virtual void unitIdentified(int unit, const UnitIdentity &identity)
    {
        Q_UNUSED(unit);
        Q_UNUSED(identity);
    }
    // The script registered its tests: `count` of them will run, from 1.
    virtual void planned(int unit, int count)
    {
        Q_UNUSED(unit);
        Q_UNUSED(count);
    }
    virtual void testBegun(int unit, int number, const QString &name)
    {
        Q_UNUSED(unit);
        Q_UNUSED(number);
        Q_UNUSED(name);
    }
    // A value that test `number` measured (0: outside a test).
    virtual void measured(int unit, int number, const Measurement &measurement)
    {
        Q_UNUSED(unit);
        Q_UNUSED(number);
        Q_UNUSED(measurement);
    }
    // A line of log() or console output.
    virtual void logged(int unit, const QString &text)
    {
        Q_UNUSED(unit);
        Q_UNUSED(text);
    }
    // A line that the script shows the operator without waiting: message(text).
    virtual void messaged(int unit, const QString &text)
    {
        Q_UNUSED(unit);
        Q_UNUSED(text);
    }
    virtual void lineEvent(int unit, const LineEvent &event)
    {
        Q_UNUSED(unit);
        Q_UNUSED(event);
    }
    virtual void testEnded(int unit, int number, const TestResult &test)
    {
        Q_UNUSED(unit);
        Q_UNUSED(number);
        Q_UNUSED(test);
    }
    // The unit's run cannot go on: an error outside its tests, or an end before its end.
    virtual void stopped(int unit, const QString &reason)
    {
        Q_UNUSED(unit);
        Q_UNUSED(reason);
    }
    virtual void unitEnded(const UnitRecord &unit) { Q_UNUSED(unit); }
    // The run as a whole cannot go on (a report that cannot be written), before or after its
    // units ran.
    virtual void runStopped(const QString &reason) { Q_UNUSED(reason); }
    // Every unit ended. The outputs complete their reports here; one that cannot makes the exit
    // code 2, so runExitCode() is asked after this.
    virtual void runEnded(const RunResult &run) { Q_UNUSED(run); }
};

// A question that a script puts to the operator: prompt(text, {input, choices, timeoutS}).
struct Prompt
{
    enum class Input { Text, Confirm, Choice };

    // The unit whose script asks, by index and port.
    int unit = 0;
    QString port;
    QString text;
    Input input = Input::Confirm;
    // The answers offered for Input::Choice.
    QStringList choices;
};

// Who answers a script's prompts: the station view's page, or the terminal. The script waits
// for the answer in its own thread, with its event loop running.
class OperatorDesk
{
public:
    virtual ~OperatorDesk() = default;

    // Whether anyone can answer; without, a prompt is an error of its test ("no operator to
    // answer"), never a silent default.
    virtual bool canAnswer() const = 0;
    // Shows `prompt` and returns its id; `answered` is called once, on any thread, with the
    // operator's answer: a string for text and choice, a boolean for confirm; undefined when the
    // desk can no longer answer (the terminal's input ended).
    virtual int ask(const Prompt &prompt, std::function<void(const QJsonValue &answer)> answered)
        = 0;
    // The script no longer waits for prompt `id` (its time ran out, the run was stopped): it is
    // taken off the screen, and `answered` is not called after this returns.
    virtual void withdraw(int id) = 0;
};

} // namespace drova
