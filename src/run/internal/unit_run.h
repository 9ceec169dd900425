// SPDX-License-Identifier: GPL-3.0-or-later
// One unit's run: its port opened, the script's tests run into its record.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace drova {

class EndingSignals;
class OperatorDesk;
class RunControl;
class UnitRecorder;
struct RunCommandLine;
struct UnitIdentity;
struct UnitRecord;

// The script as it was read once for every unit; `bytes` is empty when it could not be read,
// and `error` says why.
struct ScriptSource
{
    QString path;
    std::optional<QByteArray> bytes;
    QString error;

    static ScriptSource read(const QString &path);
};

// Where one unit's run talks and writes to.
struct UnitPlan
{
    int portNumber = 0;
    // The port that --simulate maps to the unit's own simulated controller.
    int simulatedPort = 0;
    // A line for stderr: which device stands for a port that nothing maps.
    std::string portNotice;
    // Its own wire log; empty: none.
    std::string logPath;
    // Its lines for stderr.
    std::ostream *diagnostics = nullptr;
    // A one-line display of the running test on stderr (a terminal, one unit).
    bool progress = false;
    // Who answers the script's prompts; none: no one can.
    OperatorDesk *desk = nullptr;
};

// What the process does around a unit's run: the process's own limits and ends are not the
// unit's to set.
struct UnitHooks
{
    // The unit's run control once it exists; nullptr before it goes.
    std::function<void(RunControl *control)> control;
    // The script engine could not allocate and would not survive its own end: called instead
    // of returning, with the unit's record, once it is complete; never returns.
    std::function<void(const UnitRecord &record)> abandon;
    // Gives the unit the serial number that its script sets, unless another unit of the run has
    // it: then returns that unit's port. Empty for a run of one unit.
    std::function<std::optional<QString>(const QString &serial)> claimSerial;
};

// The unit's identity as the command line gives it: the `index`th serial number, its port, the
// station and the operator.
UnitIdentity unitIdentity(const RunCommandLine &commandLine, int portNumber, int index);

// Runs the script against one unit: opens its port (or serves its simulated controller), runs
// the tests into `recorder` and finishes it. Returns the unit's record.
const UnitRecord &runScript(const RunCommandLine &commandLine,
                            const ScriptSource &script,
                            const UnitPlan &unit,
                            UnitRecorder &recorder,
                            EndingSignals &endingSignals,
                            const UnitHooks &hooks);

} // namespace drova
