// SPDX-License-Identifier: GPL-3.0-or-later
// A production run played as events into an output, without a script or a line: two tests on
// each unit, the X travel of the second unit (COM2) out of its limits.
#pragma once

#include "run_events.h"

#include <QStringList>

namespace drova::test {

// The units of a played run: COM1, COM2, ... with these serial numbers.
QList<UnitIdentity> playedUnits(const QStringList &serials);

// The measurement of a unit's X travel: 395 steps (failed) on the second unit, else 400.
Measurement playedTravel(int unit);

// The first test of a unit, which passes, with its events.
TestResult playedIdentify();
TestResult playedTravelTest(int unit);

// Plays the whole run: started, each unit's tests one after the other, each unit ended, the
// run ended.
void playRun(RunObserver &observer, int run, const QStringList &serials);
// Only the start and the first test of each unit: a run that goes on.
void playRunStart(RunObserver &observer, int run, const QStringList &serials);
// The rest of a run that playRunStart began.
void playRunEnd(RunObserver &observer, const QStringList &serials);

} // namespace drova::test
