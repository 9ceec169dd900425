#include "unit_run.h"

#include "run_command_line.h"
#include "run_report.h"

#include <QFile>

namespace drova {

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

bool setUpRecord(RunReport &report, const RunCommandLine &commandLine, int portNumber, int index)
{
    const ProductionOptions &production = commandLine.production;
    UnitIdentity &unit = report.identity();
    if (index < production.serials.size())
        unit.serial = production.serials.at(index);
    unit.port = portName(portNumber);
    if (!production.station.isEmpty())
        unit.station = production.station;
    unit.operatorName = production.operatorName;
    return production.recordDirectory.isEmpty() || report.openRecord(production.recordDirectory);
}

} // namespace drova
