// SPDX-License-Identifier: GPL-3.0-or-later
// The script runner: a test script evaluated, then its tests run in order, each result reported.
#include "script_runner.h"

#include "ending_signals.h"
#include "measurement.h"
#include "memory_limits.h"
#include "script_api.h"
#include "script_functions.h"
#include "serial_number.h"
#include "unit_recorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QUrl>

#include <ostream>

namespace drova {

namespace {

// A path starting with ":/" names a file in the Qt resource system, so prelude() reads the text
// built into the program rather than a file on disk.
constexpr char kPreludeResource[] = ":/drova-run/prelude.js";
// The engine's name for a script's top level in a stack.
constexpr char kTopLevelFrame[] = "%entry";
// The progress line shows at most this many characters of a test name, since showProgress cuts it
// with QString::left.
constexpr int kProgressNameChars = 60;
// A carriage return, then the ANSI erase-to-end-of-line sequence, so the progress line is
// rewritten in place instead of scrolling.
constexpr char kClearLine[] = "\r\033[K";
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kNanosecondsPerSecond = 1e9;

// The prelude's text, from the program's resources.
QString prelude()
{
    QFile file(QString::fromLatin1(kPreludeResource));
    // qFatal ends the program here, so the return below always has the resource's text.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the script prelude is missing from the program's resources");
    return QString::fromUtf8(file.readAll());
}

// How a run that was stopped ended, as its record says.
RunOutcome runOutcome(StopReason reason)
{
    // The run's own time limit is a timeout, a signal or a lost reader is an abort, and every
    // other reason, the memory stops included, counts as an error.
    switch (reason) {
    case StopReason::RunTimeout:
        return RunOutcome::Timeout;
    case StopReason::Signal:
    case StopReason::ReaderGone:
        return RunOutcome::Aborted;
    default:
        return RunOutcome::Error;
    }
}

QString secondsText(std::chrono::milliseconds time)
{
    // QString::number's default format: 1500 ms gives "1.5", 30000 ms gives "30".
    return QString::number(static_cast<double>(time.count()) / kMillisecondsPerSecond);
}

} // namespace

ScriptRunner::ScriptRunner(QJSEngine &engine,
                           UnitRecorder &report,
                           RunControl &control,
                           std::ostream &diagnostics,
                           bool progress)
    : m_engine(engine)
    , m_report(report)
    , m_control(control)
    , m_diagnostics(diagnostics)
    , m_progress(progress)
    , m_prompts(engine, control, report)
{
    // CppOwnership keeps the engine's garbage collector from deleting the runner once run() wraps
    // it with newQObject for the prelude.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

bool ScriptRunner::engineUsable()
{
    // Only an out-of-memory stop makes the engine unusable; after any other stop, calls and
    // teardowns still go through.
    return m_control.runStop() != StopReason::OutOfMemory;
}

// Every script call goes through here, so an allocation failure in the engine becomes an
// OutOfMemory stop instead of an exception, and the line of the first interruption is recorded.
QJSValue ScriptRunner::call(const QJSValue &function, const QJSValueList &arguments)
{
    // Once out of memory, calls give an undefined value, which callScript reads as false.
    if (!engineUsable())
        return {};
    QJSValue result;
    try {
        result = function.call(arguments);
    } catch (const std::bad_alloc &) {
        // The engine is left in pieces: no script runs any more.
        m_control.stopRun(StopReason::OutOfMemory);
        return {};
    }
    // An interrupted call returns the engine's error, whose stack shows where the script was.
    if (m_stoppedAt == 0 && m_control.isStopping() && result.isError()) {
        const QList<ScriptFrame> frames
            = scriptFrames(result.property(QStringLiteral("stack")).toString());
        if (!frames.isEmpty())
            m_stoppedAt = frames.first().line;
    }
    return result;
}

void ScriptRunner::run(const QString &program, const QString &path)
{
    // The engine names a script in its stacks by the URL of the file name it was given.
    const QString absolutePath = QFileInfo(path).absoluteFilePath();
    // This must be set before any stack is parsed, since scriptFrames and evaluate keep only
    // frames under this URL.
    m_scriptUrl = QUrl::fromLocalFile(absolutePath).toString();
    // The prelude evaluates to a function, called with the global object and the wrapped runner;
    // what it returns holds the "run" and "reportUnhandled" helpers that callScript and
    // reportUnhandledRejections call.
    m_helpers
        = m_engine
              .evaluate(prelude(), QString::fromLatin1(kPreludeName.data(), kPreludeName.size()))
              .call({m_engine.globalObject(), m_engine.newQObject(this)});

    evaluate(program, absolutePath);
    // Tests run only if evaluation left no problem outside a test and nothing stopped the run;
    // otherwise every registered test is still listed, as not run.
    const bool runTests = !m_errorsOutsideTests && m_control.runStop() == StopReason::None;
    // A script that evaluates cleanly but registers no test is an error, not an empty pass.
    if (runTests && m_tests.isEmpty()) {
        m_report.error(QStringLiteral("no tests in %1").arg(path));
    } else if (runTests) {
        m_report.plan(static_cast<int>(m_tests.size()));
    }
    // The check comes before each test, so a stop during test 3 of 5 reports tests 4 and 5 as not
    // run; a serial taken by another unit does the same.
    for (qsizetype i = 0; i < m_tests.size(); ++i) {
        if (runTests && m_control.runStop() == StopReason::None && !m_identityTaken)
            runTest(static_cast<int>(i) + 1, m_tests[i]);
        else
            m_report.testNotRun(m_tests[i].name);
    }
    if (m_control.runStop() == StopReason::Signal && m_signalStop)
        m_signalStop(m_control.signalNumber());
    // Teardowns run here after the loop as well, so they also run when the run stopped mid-test or
    // no test ran at all.
    runTeardown();
    const StopReason stop = m_control.runStop();
    // A stop outranks a taken serial; only a signal stop passes its number, and m_stopCarried is
    // what runTest recorded for the test's own stop.
    if (stop != StopReason::None) {
        m_report.endEarly(stopText(stop),
                          stop == StopReason::Signal ? m_control.signalNumber() : 0,
                          m_stopCarried,
                          runOutcome(stop));
    } else if (m_identityTaken) {
        // The run ends as an error, with the message that setSerial built.
        m_report.endEarly(*m_identityTaken, 0, false, RunOutcome::Error);
    }
}

void ScriptRunner::evaluate(const QString &program, const QString &absolutePath)
{
    // Top-level evaluation, and the jobs drained after it, share one section under the per-test
    // time limit.
    m_control.beginSection(m_control.limits().testTimeout);
    QStringList trace;
    QJSValue result;
    try {
        result = m_engine.evaluate(program, absolutePath, 1, &trace);
    } catch (const std::bad_alloc &) {
        m_control.stopRun(StopReason::OutOfMemory);
    }
    // A stack shows where an exception came from; the trace also where a thrown value that is
    // no Error came from.
    if (!trace.isEmpty() && !m_control.isStopping()) {
        // A thrown Error keeps its own text; any other thrown value, such as throw 42, reads as
        // "exception: 42".
        TestProblem problem{TestProblem::Kind::Error,
                            result.isError()
                                ? result.toString()
                                : QStringLiteral("exception: %1").arg(result.toString())};
        problem.stack = scriptFrames(result.property(QStringLiteral("stack")).toString());
        if (problem.stack.isEmpty()) {
            for (const QString &entry : std::as_const(trace)) {
                // function:line:column:file
                if (entry.section(QLatin1Char(':'), 3) == m_scriptUrl)
                    problem.stack.append({entry.section(QLatin1Char(':'), 0, 0),
                                          entry.section(QLatin1Char(':'), 1, 1).toInt()});
            }
        }
        // The top-level frame gets an empty function name, as it does in scriptFrames.
        for (ScriptFrame &frame : problem.stack) {
            if (frame.function == QLatin1String(kTopLevelFrame))
                frame.function.clear();
        }
        problem.line = problem.stack.isEmpty() ? 0 : problem.stack.first().line;
        addProblem(problem);
    }
    if (!m_control.isStopping()) {
        m_control.runJobs();
        reportUnhandledRejections(0);
    }
    const StopReason stop = m_control.endSection();
    // A stop for which endsRun holds is left to run()'s endEarly; only other stops, such as the
    // time limit, become a problem here.
    if (stop != StopReason::None && !endsRun(stop))
        addProblem(stopProblem(stop, m_control.limits().testTimeout, m_stoppedAt));
}

void ScriptRunner::callScript(const QJSValue &function, int line)
{
    // Cleared before each call, so only a settlement during this call counts.
    m_settled = false;
    const bool awaiting
        = call(m_helpers.property(QStringLiteral("run")), {function, line}).toBool();
    // Once stopping, the rest is skipped: the caller turns the stop into the problem.
    if (m_control.isStopping() || !engineUsable())
        return;
    // Draining jobs runs the promise chain as far as it can go; without timers, nothing still
    // pending afterwards can ever run.
    m_control.runJobs();
    if (m_control.isStopping() || !engineUsable())
        return;
    if (awaiting && !m_settled) {
        // Nothing is left that could settle it: the script has no timers.
        addProblem({TestProblem::Kind::Error,
                    QStringLiteral("the promise that it returned never settled"),
                    line});
    }
    reportUnhandledRejections(line);
}

void ScriptRunner::reportUnhandledRejections(int line)
{
    call(m_helpers.property(QStringLiteral("reportUnhandled")), {line});
}

// m_current is set before the script runs, so addProblem and log attach to this test, and it is
// reset only after testEnded has the whole result.
void ScriptRunner::runTest(int number, const Test &test)
{
    showProgress(number, test.name);
    m_current = TestResult{test.name};
    m_currentNumber = number;
    m_report.testBegun(number, test.name);
    // Reset so that call() records where this test, not an earlier one, was interrupted.
    m_stoppedAt = 0;
    QElapsedTimer timer;
    timer.start();
    m_control.beginSection(m_control.limits().testTimeout);
    callScript(test.function, test.line);
    const StopReason stop = m_control.endSection();
    // In seconds: 250000000 ns gives 0.25; the job drain is included, the teardown below is not.
    m_current->seconds = static_cast<double>(timer.nsecsElapsed()) / kNanosecondsPerSecond;
    if (stop != StopReason::None) {
        addProblem(stopProblem(
            stop, m_control.limits().testTimeout, m_stoppedAt != 0 ? m_stoppedAt : test.line));
        m_stopCarried = endsRun(stop);
        m_current->timedOut = stop == StopReason::Timeout;
    }
    // After a memory stop, a collection gives memory back; if residentBytes is still over the
    // limit, the run stops as MemoryStaysFull, which the loop in run() sees before the next test.
    if (stop == StopReason::Memory) {
        m_engine.collectGarbage();
        if (residentBytes() > m_control.limits().maxMemoryBytes())
            m_control.stopRun(StopReason::MemoryStaysFull);
    }
    // The run's last teardown follows a test that the run ends with.
    if (m_control.runStop() == StopReason::None)
        runTeardown();
    // After teardown, so each declared measurement that is still missing is reported against this
    // test.
    reportUnsetMeasurements(test);
    clearProgress();
    m_report.testEnded(number, *m_current);
    m_current.reset();
}

// All teardowns share one kTeardownBudget section and run in the order they were added; the loop
// breaks at the first stop, and m_inTeardown prefixes each problem with "teardown: ".
void ScriptRunner::runTeardown()
{
    if (m_teardowns.isEmpty() || !engineUsable())
        return;
    m_inTeardown = true;
    m_stoppedAt = 0;
    m_control.beginSection(kTeardownBudget);
    for (const QJSValue &function : std::as_const(m_teardowns)) {
        callScript(function, 0);
        if (m_control.isStopping())
            break;
    }
    const StopReason stop = m_control.endSection();
    if (stop != StopReason::None)
        addProblem(stopProblem(stop, kTeardownBudget, m_stoppedAt));
    m_inTeardown = false;
}

TestProblem
ScriptRunner::stopProblem(StopReason reason, std::chrono::milliseconds limit, int line) const
{
    TestProblem problem{TestProblem::Kind::Error, stopText(reason), line};
    // Only a per-test timeout is a failure, with its limit in the text (5000 ms gives "timed out
    // after 5 s"); every other stop is an error with stopText's message.
    if (reason == StopReason::Timeout) {
        problem.kind = TestProblem::Kind::Failure;
        problem.message = QStringLiteral("timed out after %1 s").arg(secondsText(limit));
    }
    if (m_inTeardown)
        problem.message.prepend(QStringLiteral("teardown: "));
    return problem;
}

QString ScriptRunner::stopText(StopReason reason) const
{
    switch (reason) {
    // None and Timeout give an empty text here; stopProblem writes its own timeout message.
    case StopReason::None:
    case StopReason::Timeout:
        break;
    case StopReason::Memory:
        return QStringLiteral("the memory limit of %1 MiB was exceeded")
            .arg(m_control.limits().maxMemoryMib);
    case StopReason::MemoryStaysFull:
        return QStringLiteral("the memory stays above the limit of %1 MiB")
            .arg(m_control.limits().maxMemoryMib);
    case StopReason::RunTimeout:
        return QStringLiteral("the run timed out after %1 s")
            .arg(secondsText(m_control.limits().runTimeout));
    case StopReason::Signal:
        return QStringLiteral("interrupted by %1").arg(signalName(m_control.signalNumber()));
    case StopReason::ReaderGone:
        return QStringLiteral("the reader of the report went away");
    case StopReason::OutOfMemory:
        return QStringLiteral("out of memory: the script engine cannot go on, and no teardown "
                              "runs");
    }
    return {};
}

void ScriptRunner::addProblem(const TestProblem &problem)
{
    if (m_current) {
        m_current->problems.append(problem);
        return;
    }
    // Outside a test nothing carries the problem: it fails the run.
    m_errorsOutsideTests = true;
    m_report.error(problem);
}

QList<ScriptFrame> ScriptRunner::scriptFrames(const QString &stack) const
{
    // Each line of a stack is "function@url:line".
    QList<ScriptFrame> frames;
    const QString prefix = m_scriptUrl + QLatin1Char(':');
    for (const QString &entry : stack.split(QLatin1Char('\n'))) {
        const qsizetype at = entry.lastIndexOf(QLatin1Char('@'));
        if (at < 0 || !QStringView(entry).mid(at + 1).startsWith(prefix))
            continue;
        QString function = entry.left(at);
        if (function == QLatin1String(kTopLevelFrame))
            function.clear();
        // What follows the URL and colon is the line; toInt gives 0 when it is not a plain number.
        frames.append({function, QStringView(entry).mid(at + 1 + prefix.size()).toInt()});
    }
    return frames;
}

void ScriptRunner::addTest(const QString &name,
                           const QJSValue &function,
                           const QString &stack,
                           const QJSValue &options)
{
    // The declaring line is the first frame of the script's stack, or 0 when none is in this
    // script.
    const QList<ScriptFrame> frames = scriptFrames(stack);
    const int line = frames.isEmpty() ? 0 : frames.first().line;
    const auto declared = declaredMeasurements(options);
    // Bad measurement options throw a TypeError into the script and register nothing.
    if (const QString *error = std::get_if<QString>(&declared)) {
        m_engine.throwError(QJSValue::TypeError, *error);
        return;
    }
    // A test() call while a test runs fails that test instead of adding a new one.
    if (m_current) {
        fail(false, QStringLiteral("test() inside a test: %1").arg(name), stack, line);
        return;
    }
    m_tests.append({name, function, line, std::get<QStringList>(declared)});
}

void ScriptRunner::reportUnsetMeasurements(const Test &test)
{
    // Each declared measurement that was never measured is recorded as unset and fails the test at
    // its declaring line.
    for (const QString &name : test.measurements) {
        const bool taken = std::ranges::any_of(
            m_current->measurements, [&name](const Measurement &m) { return m.name == name; });
        if (taken)
            continue;
        m_report.measured(unsetMeasurement(name), m_currentNumber, *m_current);
        addProblem(
            {TestProblem::Kind::Failure, name + QStringLiteral(": not measured"), test.line});
    }
}

void ScriptRunner::addTeardown(const QJSValue &function)
{
    m_teardowns.append(function);
}

void ScriptRunner::fail(bool error, const QString &message, const QString &stack, int line)
{
    // The line argument is used only when the stack has no frame in this script.
    TestProblem problem{error ? TestProblem::Kind::Error : TestProblem::Kind::Failure,
                        m_inTeardown ? QStringLiteral("teardown: ") + message : message};
    problem.stack = scriptFrames(stack);
    problem.line = problem.stack.isEmpty() ? line : problem.stack.first().line;
    addProblem(problem);
}

bool ScriptRunner::measure(const QJSValue &name,
                           const QJSValue &value,
                           const QJSValue &limits,
                           const QString &stack)
{
    // The checks come in order: a malformed measurement throws its own error type, one outside a
    // test throws, one whose name repeats throws; only then is it reported.
    const auto read = readMeasurement(name, value, limits);
    if (const auto *error = std::get_if<MeasurementError>(&read)) {
        m_engine.throwError(error->type, error->message);
        return false;
    }
    if (!m_current) {
        m_engine.throwError(QStringLiteral("measure: only a test measures; call it inside one"));
        return false;
    }
    const Measurement &measurement = std::get<Measurement>(read);
    // A second value under one name would leave the record saying which one counts.
    for (const Measurement &taken : std::as_const(m_current->measurements)) {
        if (taken.name == measurement.name) {
            m_engine.throwError(
                QStringLiteral("measure: %1: measured twice in this test").arg(measurement.name));
            return false;
        }
    }
    m_report.measured(measurement, m_currentNumber, *m_current);
    // A value outside its limits also fails the test; the return tells the script whether it
    // passed.
    if (!measurement.passed)
        fail(false, measurement.line(), stack, 0);
    return measurement.passed;
}

QJSValue ScriptRunner::prompt(const QJSValue &text, const QJSValue &options, const QString &stack)
{
    // The progress line is cleared so the prompt does not share the terminal line with it.
    clearProgress();
    const ScriptPrompts::Answer answer = m_prompts.ask(text, options);
    if (answer.problem)
        fail(answer.problem->error, answer.problem->message, stack, 0);
    return answer.value;
}

void ScriptRunner::message(const QJSValue &text)
{
    clearProgress();
    m_prompts.message(text);
}

QString ScriptRunner::unitField(const QString &key)
{
    const UnitIdentity &unit = m_report.identity();
    if (key == QLatin1String("serial"))
        return unit.serial;
    if (key == QLatin1String("port"))
        return unit.port;
    if (key == QLatin1String("station"))
        return unit.station;
    // Any key other than serial, port or station gives the operator name.
    return unit.operatorName;
}

void ScriptRunner::setSerial(const QJSValue &serial)
{
    if (!serial.isString()) {
        m_engine.throwError(
            QJSValue::TypeError,
            QStringLiteral("unit.serial must be a string, not %1")
                .arg(serial.isObject() ? QStringLiteral("an object") : serial.toString()));
        return;
    }
    if (const auto problem = serialProblem(serial.toString())) {
        m_engine.throwError(QJSValue::RangeError, QStringLiteral("unit.serial: ") + *problem);
        return;
    }
    // Two units of one run cannot be one unit: the one that names itself second ends.
    if (m_claimSerial) {
        // When this returns a value, the serial is held elsewhere: m_identityTaken makes run() run
        // no further test and end early with this message, and the script gets the same text as an
        // error.
        if (const auto other = m_claimSerial(serial.toString())) {
            m_identityTaken
                = QStringLiteral("unit.serial: %1 is the serial number of the unit on %2")
                      .arg(serial.toString(), *other);
            m_engine.throwError(*m_identityTaken);
            return;
        }
    }
    m_report.setSerial(serial.toString());
}

void ScriptRunner::log(const QString &text)
{
    clearProgress();
    // Outside a test, the note is passed with no test.
    m_report.note(text, m_current ? &*m_current : nullptr);
}

void ScriptRunner::showProgress(int number, const QString &name)
{
    if (!m_progress)
        return;
    // Writes, for example, "test 3 of 12: " and then at most 60 characters of the name over the
    // previous line.
    m_diagnostics << kClearLine << "test " << number << " of " << m_tests.size() << ": "
                  << name.left(kProgressNameChars).toStdString() << std::flush;
}

void ScriptRunner::clearProgress()
{
    if (m_progress)
        m_diagnostics << kClearLine << std::flush;
}

} // namespace drova
