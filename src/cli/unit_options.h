// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run's options for the production line: which unit is tested, where and by whom, its record,
// several units at once, and a unit's history.
#pragma once

#include "command_line_options.h"
#include "record_location.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <string>
#include <vector>

class QCommandLineParser;

namespace drova {

struct RunCommandLine;

// drova-run's options for the production line: which unit is tested, where and by whom, its
// record, several units at once, and a unit's history.
struct ProductionOptions
{
    // "--unit", in the order given: the script runs on each of these ports at the same time.
    // Empty: one run on the one port, as without these options.
    std::vector<int> units;
    // A line for stderr per unit, in the same order: empty, or which device stands for a port
    // that nothing maps.
    std::vector<std::string> unitNotices;
    // "--serial", in order: the first names the first unit, and so on. Each checked.
    QStringList serials;
    // "--station"; empty: the host name.
    QString station;
    QString operatorName;
    // "--record": where each unit's record is kept (a directory, sqlite:FILE or a PostgreSQL
    // URL, checked); none without it.
    std::optional<RecordLocation> record;
    // "--record-spool": where the records wait that the database cannot take; by default
    // $XDG_STATE_HOME/drova/spool.
    QString recordSpool;
    // "--history": the unit whose records are printed instead of a run; empty: none.
    QString historySerial;
};

std::span<const OptionSpec> productionOptionSpecs();

// Reads the options above from a parser that has parsed, into `commandLine` (whose console
// options are read already: "--unit COMn=PATH" maps its port there). On failure `error` holds
// one line that names the option.
bool readProductionOptions(const QCommandLineParser &parser,
                           RunCommandLine &commandLine,
                           std::string &error);

// The wire log of one unit of several, beside the one named: "wire.jsonl" for COM2 is
// "wire.COM2.jsonl", "wire" is "wire.COM2".
std::string unitLogPath(const std::string &logPath, int portNumber);

// "COM2"
QString portName(int portNumber);

} // namespace drova
