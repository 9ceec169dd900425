// SPDX-License-Identifier: GPL-3.0-or-later
// The run's JUnit XML report as one of its outputs.
#pragma once

#include "report_output.h"
#include "run_events.h"

#include <memory>

namespace drova {

class RunOutputs;

// The JUnit report, written when the run ends: for one port a testsuite named after the script,
// for several units a testsuite per unit. Until then a regular file holds an error, never the
// report of an earlier run. A unit's wire log is attached to its testsuite and its test cases
// as "[[ATTACHMENT|/absolute/path]]" in their system-out, as CI servers read it.
class JUnitOutput final : public RunObserver
{
public:
    // Opens `path` ("-": standard output). Null when it cannot be opened, told to `outputs`.
    // `run` names the run; `several`: a run of several units.
    static std::unique_ptr<JUnitOutput>
    open(const QString &path, const SuiteReport &run, bool several, RunOutputs &outputs);

    void runEnded(const RunResult &run) override;

private:
    JUnitOutput(std::unique_ptr<ReportOutput> file, bool several, RunOutputs &outputs);

    std::unique_ptr<ReportOutput> m_file;
    bool m_several;
    RunOutputs &m_outputs;
};

} // namespace drova
