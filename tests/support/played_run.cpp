// SPDX-License-Identifier: GPL-3.0-or-later
// A played production run: the events of two tests on each unit.
#include "played_run.h"

namespace drova::test {

namespace {

// The limits bracket the good travel of 400 and leave the bad travel of 395 below the minimum, so
// only the unit given 395 fails.
constexpr double kTravelMin = 398;
constexpr double kTravelMax = 402;
constexpr double kGoodTravel = 400;
constexpr double kBadTravel = 395;
// This one name is used in runStarted, in each unit's suite and in the run result, so they agree.
const QString kScript = QStringLiteral("eol.js");

// The firmware check is an equality expectation whose played value equals it; passed is left at
// its default.
Measurement playedFirmware()
{
    Measurement firmware;
    firmware.name = QStringLiteral("firmware");
    firmware.value = QStringLiteral("SIM-1.0");
    firmware.valueText = QStringLiteral("\"SIM-1.0\"");
    firmware.equals = QJsonValue(QStringLiteral("SIM-1.0"));
    firmware.limitsText = QStringLiteral("expected \"SIM-1.0\"");
    return firmware;
}

// The suite is named after the port, and its two tests are rebuilt by the same helpers that feed
// the events, so the record matches what the observer was told. Only index 1 (COM2) is Fail.
UnitRecord playedRecord(int unit, const UnitIdentity &identity)
{
    UnitRecord record;
    record.index = unit;
    record.identity = identity;
    record.suite.name = identity.port;
    record.suite.scriptName = kScript;
    record.suite.tests = {playedIdentify(), playedTravelTest(unit)};
    record.outcome = unit == 1 ? RunOutcome::Fail : RunOutcome::Pass;
    return record;
}

} // namespace

// For example, serials {"A","B"} give A on COM1 at /dev/ttyUSB0 and B on COM2 at /dev/ttyUSB1,
// both at station line-3.
QList<UnitIdentity> playedUnits(const QStringList &serials)
{
    QList<UnitIdentity> units;
    for (int i = 0; i < serials.size(); ++i) {
        UnitIdentity unit;
        unit.serial = serials[i];
        unit.port = QStringLiteral("COM%1").arg(i + 1);
        unit.device = QStringLiteral("/dev/ttyUSB%1").arg(i);
        unit.station = QStringLiteral("line-3");
        units.append(unit);
    }
    return units;
}

Measurement playedTravel(int unit)
{
    Measurement travel;
    travel.name = QStringLiteral("X travel");
    // unit is a zero-based index, so unit 1 is the second unit, COM2.
    const double value = unit == 1 ? kBadTravel : kGoodTravel;
    travel.value = value;
    travel.valueText = QString::number(value);
    travel.unit = QStringLiteral("steps");
    travel.min = kTravelMin;
    travel.max = kTravelMax;
    // This text repeats kTravelMin and kTravelMax, so it must change with them.
    travel.limitsText = QStringLiteral("limits 398 to 402");
    travel.passed = unit != 1;
    return travel;
}

TestResult playedIdentify()
{
    TestResult test;
    test.name = QStringLiteral("identify the unit");
    test.seconds = 0.125;
    test.measurements = {playedFirmware()};
    return test;
}

TestResult playedTravelTest(int unit)
{
    TestResult test;
    test.name = QStringLiteral("travel on X");
    test.seconds = 0.612;
    test.measurements = {playedTravel(unit)};
    test.output = {QStringLiteral("moved 400 steps")};
    // Only the failing unit carries a Failure problem, and its text is that measurement's line().
    if (unit == 1)
        test.problems = {TestProblem{TestProblem::Kind::Failure, playedTravel(unit).line(), 57}};
    return test;
}

void playRunStart(RunObserver &observer, int run, const QStringList &serials)
{
    const QList<UnitIdentity> units = playedUnits(serials);
    observer.runStarted(run, kScript, units);
    // In unit order, each unit gets a plan of two tests, then test 1 begun, measured and ended,
    // then test 2 begun but left open; tests are numbered from 1.
    for (int unit = 0; unit < units.size(); ++unit) {
        observer.planned(unit, 2);
        observer.testBegun(unit, 1, playedIdentify().name);
        observer.measured(unit, 1, playedFirmware());
        observer.testEnded(unit, 1, playedIdentify());
        observer.testBegun(unit, 2, playedTravelTest(unit).name);
    }
}

void playRunEnd(RunObserver &observer, const QStringList &serials)
{
    const QList<UnitIdentity> units = playedUnits(serials);
    RunResult result;
    result.suite.scriptName = kScript;
    // Units are finished one at a time in index order, each one's test 2 and unitEnded before the
    // next unit's, and runEnded comes last with every record.
    for (int unit = 0; unit < units.size(); ++unit) {
        observer.logged(unit, QStringLiteral("moved 400 steps"));
        observer.measured(unit, 2, playedTravel(unit));
        observer.testEnded(unit, 2, playedTravelTest(unit));
        const UnitRecord record = playedRecord(unit, units[unit]);
        observer.unitEnded(record);
        result.units.append(record);
    }
    observer.runEnded(result);
}

void playRun(RunObserver &observer, int run, const QStringList &serials)
{
    // The two halves are separate so a test can look at the observer while the run is still open.
    playRunStart(observer, run, serials);
    playRunEnd(observer, serials);
}

} // namespace drova::test
