// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run --history SERIAL --record DIR|URL: a unit's records, oldest first, a JSON line each.
#pragma once

#include <iosfwd>

namespace drova {

struct RunCommandLine;

// Prints the records of the unit that the command line names on `out`, one compact JSON
// object a line, the same JSON as the record files; what went wrong on `diagnostics`. Returns
// the exit code: 0, also for a unit that has no records; 2 when the records cannot be read.
int printHistory(const RunCommandLine &commandLine, std::ostream &out, std::ostream &diagnostics);

} // namespace drova
