// SPDX-License-Identifier: GPL-3.0-or-later
// The outputs that drova-run's command line asks for, and the end of a run through them.
#include "report_outputs.h"

#include "junit_output.h"
#include "record_store_output.h"
#include "run_command_line.h"
#include "run_outputs.h"
#include "tap_output.h"

namespace drova {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
const QString kReportsFailed = QStringLiteral("a report cannot be written");

} // namespace

// Opens the record, JUnit and TAP outputs in that order. A failed open does not stop the others,
// and each open reports its own failure through outputs. The result is false if any failed.
bool addReportOutputs(RunOutputs &outputs,
                      const RunCommandLine &commandLine,
                      const SuiteReport &run,
                      int units,
                      TapOutput *&tap)
{
    // Each report that opens tells of those that do not.
    bool opened = true;
    if (const auto &records = commandLine.production.record) {
        if (auto output
            = RecordStoreOutput::open(*records, commandLine.production.recordSpool, outputs))
            outputs.add(std::move(output));
        else
            opened = false;
    }
    if (!commandLine.junitPath.isEmpty()) {
        if (auto output = JUnitOutput::open(commandLine.junitPath, run, units > 0, outputs))
            outputs.add(std::move(output));
        else
            opened = false;
    }
    // Cleared first, so the caller never holds a stale pointer when TAP is not asked for or does
    // not open. It is set before the output moves into outputs, which owns it afterwards.
    tap = nullptr;
    if (!commandLine.tapPath.isEmpty()) {
        if (auto output = TapOutput::open(
                commandLine.tapPath, run.scriptName, units, commandLine.tapVersion, outputs)) {
            tap = output.get();
            outputs.add(std::move(output));
        } else {
            opened = false;
        }
    }
    return opened;
}

int endRun(RunOutputs &outputs, RunResult &run)
{
    // Elapsed time from milliseconds: 2500 ms gives 2.5 s.
    run.suite.seconds = static_cast<double>(run.suite.started.msecsTo(QDateTime::currentDateTime()))
                        / kMillisecondsPerSecond;
    // A unit's output-failure flag, once set, stays set. The flags are finished before runEnded,
    // so the outputs see their final values.
    for (UnitRecord &unit : run.units)
        unit.outputFailed = unit.outputFailed || outputs.unitFailed(unit.index);
    outputs.runEnded(run);
    // Read after runEnded, so failures while writing the final reports also count toward the exit
    // code.
    run.outputFailed = outputs.runFailed();
    return runExitCode(run);
}

int endRunEarly(RunOutputs &outputs, RunResult &run)
{
    // The error is added to the suite, and the outputs are told why the run stopped, before the
    // run ends as usual.
    run.suite.errors.append(TestProblem{TestProblem::Kind::Error, kReportsFailed});
    outputs.runStopped(kReportsFailed);
    return endRun(outputs, run);
}

} // namespace drova
