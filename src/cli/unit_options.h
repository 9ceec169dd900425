#pragma once

#include "command_line_options.h"

#include <QString>
#include <QStringList>

#include <span>
#include <string>
#include <vector>

class QCommandLineParser;

namespace drova {

struct RunCommandLine;

// drova-run's options for the production line: which unit is tested, where and by whom, its
// record, and several units at once.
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
    // "--record": the directory that takes a record per unit and run; empty: none.
    QString recordDirectory;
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
