// SPDX-License-Identifier: GPL-3.0-or-later
// One unit's run: its port opened, the script's tests run into its record.
#include "unit_run.h"

#include "run_command_line.h"
#include "unit_result.h"

#include <QSysInfo>

#include <QFile>

namespace drova {

// Reads the whole file at once. When it cannot be opened, bytes stays nullopt and error holds
// "cannot read PATH: " plus QFile's reason, so callers test bytes rather than error.
ScriptSource ScriptSource::read(const QString &path)
{
    ScriptSource script{path, std::nullopt, QString()};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        script.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    else
        script.bytes = file.readAll();
    return script;
}

UnitIdentity unitIdentity(const RunCommandLine &commandLine, int portNumber, int index)
{
    const ProductionOptions &production = commandLine.production;
    UnitIdentity unit;
    // Serial numbers go to units by position. A unit past the end of the --serial list keeps an
    // empty serial: with two serials and three units, unit 2 has none.
    if (index < production.serials.size())
        unit.serial = production.serials.at(index);
    unit.port = portName(portNumber);
    // An empty --station falls back to this machine's host name.
    unit.station = production.station.isEmpty() ? QSysInfo::machineHostName() : production.station;
    unit.operatorName = production.operatorName;
    return unit;
}

} // namespace drova
