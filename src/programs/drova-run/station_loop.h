// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run --serve: a station's runs one after another, shown in the station view.
#pragma once

namespace drova {

class EndingSignals;
struct RunCommandLine;
struct RunHooks;

// Serves the station view and runs the script: the first run at once, each next run of the same
// script on the same ports when the page, POST /api/start or Enter on the terminal starts it,
// with the serial numbers that the start names. Each run writes its reports and records as a
// run does; a later run's reports go beside the first's (stationRunPath()). The records go to
// --record, else to the station's own database. A signal ends the station after the run in
// progress, or at once while it waits. Returns the exit code: 128 + the signal's number; when
// standard input, a terminal, ends, the last run's; 2 when the station cannot be served.
int runStation(const RunCommandLine &commandLine, EndingSignals &endingSignals, RunHooks hooks);

} // namespace drova
