#pragma once

#include "measurement.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace drova {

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

// Text as XML 1.0 and UTF-8 can carry it: a lone surrogate and a non-character become U+FFFD,
// a control character its control picture; tab and line feed stay.
QString reportText(const QString &text);

// A problem in one line: "eol.js:9: X at 0".
QString problemLine(const QString &scriptName, const TestProblem &problem);
// The problem's stack, a line per function: "at check (eol.js:3)".
QStringList stackLines(const QString &scriptName, const TestProblem &problem);

// The Test Anything Protocol: the plan first, then one line per test as it ends, a failed test
// followed by "#" lines with its problems; "Bail out!" when the run cannot go on.
class TapWriter
{
public:
    using Sink = std::function<void(const QByteArray &bytes)>;

    TapWriter(Sink sink, QString scriptName);

    // "TAP version 14", the first line of a stream with subtests.
    void version();
    void plan(int testCount);
    void result(int number, const TestResult &test);
    // "ok N - NAME" or "not ok N - NAME", nothing after it.
    void point(int number, bool ok, const QString &name);
    // "# Subtest: NAME" and the child's lines, indented by four spaces; its test point follows.
    void subtest(const QString &name, const QByteArray &childLines);
    // A note, as "#" lines.
    void comment(const QString &text);
    void bailOut(const QString &reason);

private:
    void line(const QString &text);

    Sink m_sink;
    QString m_scriptName;
};

// A JUnit XML report: one testsuite named after the script, one testcase per test with its
// measurements as properties, failures, errors, output and time, and the errors outside the
// tests as one testcase more.
QByteArray junitReport(const SuiteReport &suite);
// Several suites, one a unit, in one testsuites document named `name`.
QByteArray junitReports(const QString &name, const QList<SuiteReport> &suites);

} // namespace drova
