// SPDX-License-Identifier: GPL-3.0-or-later
// The outputs of a run side by side, and the exit status of a run from its records.
#include "run_outputs.h"

#include "report_output.h"

#include <ostream>

namespace drova {

namespace {

// Every diagnostic line that RunOutputs writes begins with this name and ": ", e.g. "drova-run:
// --junit: cannot write …".
constexpr char kOutputsProgram[] = "drova-run";

} // namespace

// Run-wide diagnostics go to this stream, which is held by reference and so must outlive the
// RunOutputs.
RunOutputs::RunOutputs(std::ostream &diagnostics)
    : m_diagnostics(diagnostics)
{}

RunOutputs::~RunOutputs() = default;

// Unit threads look this map up in failed(), so it is changed only under the mutex. The stream is
// not owned, and a second call for the same index replaces the first.
void RunOutputs::setUnitDiagnostics(int index, std::ostream *diagnostics)
{
    const std::lock_guard lock(m_mutex);
    m_unitDiagnostics[index] = diagnostics;
}

// m_outputs gives the order in which events are delivered, which is the order of the add() calls.
// m_owned keeps the observer alive for as long as this object lives.
void RunOutputs::add(std::unique_ptr<RunObserver> output)
{
    m_outputs.push_back(output.get());
    m_owned.push_back(std::move(output));
}

// The caller keeps ownership here, so the observer must outlive every event sent through this
// object.
void RunOutputs::add(RunObserver &output)
{
    m_outputs.push_back(&output);
}

// A negative unit marks the whole run as failed. Any other value marks that unit and sends the
// message to the unit's own stream, if one was registered. Only the bookkeeping and the lookup are
// done under the lock; the line itself is written after the lock is released.
void RunOutputs::failed(int unit, const QString &what, const QString &reason)
{
    std::ostream *stream = &m_diagnostics;
    {
        const std::lock_guard lock(m_mutex);
        if (unit < 0) {
            m_runFailed = true;
        } else {
            m_failedUnits.insert(unit);
            if (const auto found = m_unitDiagnostics.find(unit); found != m_unitDiagnostics.end())
                stream = found->second;
        }
    }
    *stream << kOutputsProgram << ": " << what.toStdString() << ": " << reason.toStdString()
            << std::endl;
}

// Writes to the run's stream only and records no failure, so it leaves unitFailed() and
// runFailed() untouched.
void RunOutputs::note(const QString &what, const QString &text)
{
    m_diagnostics << kOutputsProgram << ": " << what.toStdString() << ": " << text.toStdString()
                  << std::endl;
}

bool RunOutputs::unitFailed(int unit) const
{
    const std::lock_guard lock(m_mutex);
    return m_failedUnits.contains(unit);
}

bool RunOutputs::runFailed() const
{
    const std::lock_guard lock(m_mutex);
    return m_runFailed;
}

// A finish that succeeds is silent. Standard output has no path, so it is named by itself, while a
// file is named by its option and path. Either way the failure counts against the whole run (-1).
void RunOutputs::finishReport(ReportOutput &report, const QString &option)
{
    if (report.finish())
        return;
    if (report.kind() == ReportOutput::Kind::StandardOutput)
        failed(-1, QStringLiteral("standard output"), report.errorString());
    else
        failed(-1,
               option,
               QStringLiteral("cannot write %1: %2").arg(report.path(), report.errorString()));
}

// Calls every output in turn on the caller's thread without taking the mutex. Each event method
// below passes its arguments unchanged to every output through it.
template<typename Event>
void RunOutputs::each(Event event)
{
    for (RunObserver *output : m_outputs)
        event(*output);
}

void RunOutputs::runStarted(int run, const QString &scriptName, const QList<UnitIdentity> &units)
{
    each([&](RunObserver &output) { output.runStarted(run, scriptName, units); });
}

void RunOutputs::unitIdentified(int unit, const UnitIdentity &identity)
{
    each([&](RunObserver &output) { output.unitIdentified(unit, identity); });
}

void RunOutputs::planned(int unit, int count)
{
    each([&](RunObserver &output) { output.planned(unit, count); });
}

void RunOutputs::testBegun(int unit, int number, const QString &name)
{
    each([&](RunObserver &output) { output.testBegun(unit, number, name); });
}

void RunOutputs::measured(int unit, int number, const Measurement &measurement)
{
    each([&](RunObserver &output) { output.measured(unit, number, measurement); });
}

void RunOutputs::logged(int unit, const QString &text)
{
    each([&](RunObserver &output) { output.logged(unit, text); });
}

void RunOutputs::messaged(int unit, const QString &text)
{
    each([&](RunObserver &output) { output.messaged(unit, text); });
}

void RunOutputs::lineEvent(int unit, const LineEvent &event)
{
    each([&](RunObserver &output) { output.lineEvent(unit, event); });
}

void RunOutputs::testEnded(int unit, int number, const TestResult &test)
{
    each([&](RunObserver &output) { output.testEnded(unit, number, test); });
}

void RunOutputs::stopped(int unit, const QString &reason)
{
    each([&](RunObserver &output) { output.stopped(unit, reason); });
}

void RunOutputs::unitEnded(const UnitRecord &unit)
{
    each([&](RunObserver &output) { output.unitEnded(unit); });
}

void RunOutputs::runStopped(const QString &reason)
{
    each([&](RunObserver &output) { output.runStopped(reason); });
}

void RunOutputs::runEnded(const RunResult &run)
{
    each([&](RunObserver &output) { output.runEnded(run); });
}

// Precedence is output failure, then signal, then outcome. For example, a unit with signal 15 and
// outcome Aborted gives kExitSignalBase + 15. Error, Timeout and Aborted break out to the final
// return, which also catches any value outside the enum.
int unitExitCode(const UnitRecord &unit)
{
    if (unit.outputFailed)
        return kExitError;
    if (unit.signalNumber != 0)
        return kExitSignalBase + unit.signalNumber;
    switch (unit.outcome) {
    case RunOutcome::Pass:
        return kExitPassed;
    case RunOutcome::Fail:
        return kExitFailed;
    case RunOutcome::Error:
    case RunOutcome::Timeout:
    case RunOutcome::Aborted:
        break;
    }
    return kExitError;
}

// The checks run in strict precedence: an output failure anywhere comes first, then a signal, then
// errors of the run, and only then the units' own results.
int runExitCode(const RunResult &run)
{
    if (run.outputFailed)
        return kExitError;
    for (const UnitRecord &unit : run.units) {
        if (unit.outputFailed)
            return kExitError;
    }
    // The first unit in --unit order that has a signal decides the code. For signals 0, 2 and 15
    // the result is kExitSignalBase + 2.
    for (const UnitRecord &unit : run.units) {
        if (unit.signalNumber != 0)
            return kExitSignalBase + unit.signalNumber;
    }
    // A run with no units never counts as passed.
    if (!run.suite.errors.isEmpty() || run.units.isEmpty())
        return kExitError;
    int exitCode = kExitPassed;
    // Failed replaces only Passed, and any other code forces Error, which nothing later lowers. So
    // Pass, Fail, Error gives Error, and Fail, Pass gives Failed.
    for (const UnitRecord &unit : run.units) {
        const int code = unitExitCode(unit);
        if (code == kExitFailed && exitCode == kExitPassed)
            exitCode = kExitFailed;
        else if (code != kExitPassed && code != kExitFailed)
            exitCode = kExitError;
    }
    return exitCode;
}

} // namespace drova
