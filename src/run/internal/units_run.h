// SPDX-License-Identifier: GPL-3.0-or-later
// Several units run at once, a thread each, and one report of them all.
#pragma once

#include <functional>

namespace drova {

class EndingSignals;
struct RunCommandLine;
struct RunHooks;

// Runs the script on every unit of --unit at the same time, each on a thread of its own with its
// own console, port, script engine, wire log and record, and writes one report of them all.
// The hooks hand the program the function that its event loop calls when an allocation failed,
// and add the program's own outputs. Returns the exit code.
int runUnits(const RunCommandLine &commandLine,
             EndingSignals &endingSignals,
             const RunHooks &hooks);

} // namespace drova
