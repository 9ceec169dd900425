// SPDX-License-Identifier: GPL-3.0-or-later
// What a run found on one unit, as plain data: the unit's identity, its tests with their
// problems and measurements, and how the run ended.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace drova {

// Which unit a run tests, where and by whom, as its record keeps it.
struct UnitIdentity
{
    // "--serial", or unit.serial from the script; empty while the unit has none.
    QString serial;
    // The port that the script talks to ("COM2") and the device behind it.
    QString port;
    QString device;
    // "--station" (the host name by default) and "--operator".
    QString station;
    QString operatorName;
};

// How a run ended, as its record says: every test passed; a test failed; the run could not run
// or finish its tests; the run's time limit ended it; a signal or a reader that went away ended
// it.
enum class RunOutcome { Pass, Fail, Error, Timeout, Aborted };
QString runOutcomeName(RunOutcome outcome);

// One value that a test measured, with the limits it is held to and its verdict, as
// measure(name, value, limits) records it.
struct Measurement
{
    QString name;
    // The value as JavaScript gave it: a number exactly (a JSON number from the same double, so
    // 0.1 + 0.2 stays 0.30000000000000004), a string, a boolean, or null. A number that JSON
    // cannot hold (NaN, Infinity) is its JavaScript text.
    QJsonValue value;
    // As JavaScript shows it; a string in quotes.
    QString valueText;
    QString unit;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<QJsonValue> equals;
    std::optional<QJsonArray> oneOf;
    // "limits 398 to 402", "limit at least 398", "expected \"SIM-1.0\"", ...
    QString limitsText;
    bool passed = true;
    // Declared by its test (test(name, fn, {measurements})) and never taken: no value, and the
    // verdict "unset", which fails the test.
    bool unset = false;

    // "pass", "fail" or "unset".
    QString verdictName() const;
    // "X travel 395 steps, limits 398 to 402"
    QString line() const;
    // The JSON form of a record: name, value, unit, limits, verdict.
    QJsonObject toJson() const;
};

// A function of the script on the way to a problem.
struct ScriptFrame
{
    QString function;
    int line = 0;
};

// What went wrong in a test, or outside the tests, and where in the script (0: not known).
// A failure is what the script asked for (a failed expect, a time-out); an error is what it
// did not expect (an exception, a rejected promise, an interruption).
struct TestProblem
{
    enum class Kind { Failure, Error };

    Kind kind = Kind::Failure;
    QString message;
    int line = 0;
    // The script's functions that led there, innermost first, when there were more than one.
    QList<ScriptFrame> stack = {};
};

struct TestResult
{
    QString name;
    QList<TestProblem> problems = {};
    // What log() and console wrote while the test ran, a line each.
    QStringList output = {};
    double seconds = 0;
    // What measure() recorded, in order.
    QList<Measurement> measurements = {};
    // Not run: the run ended before it.
    bool skipped = false;
    // Stopped at its time limit.
    bool timedOut = false;

    bool passed() const { return problems.isEmpty() && !skipped; }
    bool hasError() const;
};
// How a test ended, as its record says: pass, fail, error, timeout or skipped.
QString testOutcomeName(const TestResult &test);

// Everything that a run reports, as the JUnit report shows it.
struct SuiteReport
{
    QString name;
    // The script's file name, with which every problem names its line.
    QString scriptName;
    QDateTime started;
    QString hostname;
    double seconds = 0;
    // In order, those that were not run marked skipped.
    QList<TestResult> tests;
    // Errors outside the tests, shown as one more test case named after the script.
    QList<TestProblem> errors;
    // What log() and console wrote outside the tests.
    QStringList output = {};
};

} // namespace drova
