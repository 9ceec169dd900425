// SPDX-License-Identifier: GPL-3.0-or-later
// The outputs that drova-run's command line asks for (TAP, JUnit, record files), and the end of
// a run through them.
#pragma once

#include "run_events.h"

namespace drova {

class RunOutputs;
class TapOutput;
struct RunCommandLine;

// Adds the TAP stream, the JUnit report and the record files that the command line asks for to
// `outputs`, the records first, so that the reports after them cannot keep them from being
// written. `run` names the run; `units`: 0 for a run of one port, else how many units run. The
// TAP output, if any, is left in `tap`. False when one cannot be opened (said on stderr); the
// run then ends at once, through endRunEarly(), and the others report it.
bool addReportOutputs(RunOutputs &outputs,
                      const RunCommandLine &commandLine,
                      const SuiteReport &run,
                      int units,
                      TapOutput *&tap);

// Ends the run: the outputs complete their reports, and its exit code follows from its records.
int endRun(RunOutputs &outputs, RunResult &run);
// Ends a run whose reports could not all be opened, before any unit ran.
int endRunEarly(RunOutputs &outputs, RunResult &run);

} // namespace drova
