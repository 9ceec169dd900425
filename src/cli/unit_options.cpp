// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run's options for the production line: which unit is tested, where and by whom, its record,
// several units at once, and a unit's history.
#include "unit_options.h"

#include "output_path.h"
#include "run_command_line.h"
#include "serial_number.h"

#include <QCommandLineParser>

#include <algorithm>
#include <array>

namespace drova {

namespace {

constexpr OptionSpec kSerialOption{
    "serial",
    "TEXT",
    "the serial number of the unit (with --unit: of each unit in turn); letters, digits, '-', "
    "'_', '.', at most 64"};
constexpr OptionSpec kStationOption{
    "station", "NAME", "the test station, for the record (default: the host name)"};
constexpr OptionSpec kOperatorOption{"operator", "NAME", "the operator, for the record"};
constexpr OptionSpec kRecordOption{
    "record",
    "DIR|URL",
    "keep a JSON record of each unit's run: a file each in the directory DIR, or in the database "
    "sqlite:FILE or postgresql://USER@HOST[:PORT]/DB[?PARAMETERS] (the password from "
    "PGPASSWORD, ~/.pgpass or PGSERVICE, never the URL)"};
constexpr OptionSpec kRecordSpoolOption{
    "record-spool",
    "DIR",
    "where the records wait that the database cannot take, until a later run delivers them "
    "(default $XDG_STATE_HOME/drova/spool)"};
constexpr OptionSpec kHistoryOption{
    "history",
    "SERIAL",
    "print every record of the unit SERIAL that --record holds, oldest first, one JSON line each, "
    "and exit"};
constexpr OptionSpec kUnitOption{
    "unit",
    "COMn[=PATH]",
    "run the script on this port too, at the same time as on the others (repeatable; the port "
    "mapped by --device or =PATH, or served by --simulate)"};
constexpr std::array kOptions{kUnitOption,
                              kSerialOption,
                              kStationOption,
                              kOperatorOption,
                              kRecordOption,
                              kRecordSpoolOption,
                              kHistoryOption};
// Checked by name with parser.isSet: this option is declared outside this file's table.
constexpr char kPortOptionName[] = "port";

// The last value of an option, which must not be empty; false with `error` set when it is.
bool readText(const QCommandLineParser &parser,
              const OptionSpec &option,
              QString &value,
              std::string &error)
{
    // An absent option leaves `value` untouched, so a value set before the call survives. A value
    // of only spaces is refused, but a value that passes is stored untrimmed. The error names the
    // option's value name, for example NAME.
    const QStringList values = occurrences(parser, option);
    if (values.isEmpty())
        return true;
    value = values.last();
    if (value.trimmed().isEmpty()) {
        error = optionNamed(option) + ": the " + std::string(option.valueName) + " is empty";
        return false;
    }
    return true;
}

bool readUnits(const QCommandLineParser &parser, RunCommandLine &commandLine, std::string &error)
{
    ProductionOptions &production = commandLine.production;
    for (const QString &value : occurrences(parser, kUnitOption)) {
        // "COM2=/dev/ttyUSB0" gives port "COM2", `assign` 4 and path "/dev/ttyUSB0". A value
        // without '=' is all port. "COM2=" is refused because nothing follows the '='.
        const QString port = value.section(QLatin1Char('='), 0, 0);
        const qsizetype assign = value.indexOf(QLatin1Char('='));
        const auto number = readPortName(port);
        if (!number || (assign >= 0 && assign + 1 == value.size())) {
            error = optionNamed(kUnitOption) + ": '" + value.toStdString()
                    + "' is not COMn or COMn=PATH with n from 1 to 4";
            return false;
        }
        // Duplicates are found by port number after parsing, not by the text given.
        if (std::ranges::find(production.units, *number) != production.units.end()) {
            error = optionNamed(kUnitOption) + ": " + portName(*number).toStdString()
                    + " is given twice";
            return false;
        }
        // `mappedPorts` holds the ports mapped by --device, read before this call.
        const bool mapped
            = std::ranges::find(commandLine.mappedPorts, *number) != commandLine.mappedPorts.end();
        // With --simulate, any mapping of a unit's port, through '=' or --device, is an error.
        if (commandLine.simulate && (assign >= 0 || mapped)) {
            error = optionNamed(kUnitOption) + ": --simulate serves each unit itself; "
                    + portName(*number).toStdString() + " cannot be mapped to a device";
            return false;
        }
        // The notice is empty unless the port is neither mapped nor simulated. In that case the
        // port falls back to PortDirectory's default device.
        std::string notice;
        if (assign >= 0) {
            if (mapped) {
                error = optionNamed(kUnitOption) + ": " + portName(*number).toStdString()
                        + " is mapped twice (--device and --unit)";
                return false;
            }
            commandLine.ports.setDevicePath(*number, value.mid(assign + 1).toStdString());
        } else if (!mapped && !commandLine.simulate) {
            const std::string name = portName(*number).toStdString();
            notice = name + " is not mapped (--unit " + name + "=PATH); using its default device "
                     + PortDirectory::defaultDevicePath(*number);
        }
        // Pushed together so that unitNotices[i] always belongs to units[i].
        production.units.push_back(*number);
        production.unitNotices.push_back(notice);
    }
    // Checked after the loop, and only when some --unit was given.
    if (!production.units.empty() && parser.isSet(QLatin1String(kPortOptionName))) {
        error = "options '--port' and '--unit': --unit names the ports itself";
        return false;
    }
    // Each unit writes its own wire log, beside the file named; a FIFO or a device cannot be
    // split so.
    if (!production.units.empty() && !commandLine.logPath.empty()
        && outputKind(QString::fromStdString(commandLine.logPath)) != OutputKind::ReplacedFile) {
        // For example, "--log wire.jsonl" with first unit COM2 names "wire.COM2.jsonl" in this
        // message.
        error = "option '--log': with --unit each unit writes its own log ("
                + unitLogPath(commandLine.logPath, production.units.front()) + "); '"
                + commandLine.logPath + "' is not a regular file";
        return false;
    }
    return true;
}

// --record, --record-spool and --history.
bool readRecordOptions(const QCommandLineParser &parser,
                       ProductionOptions &production,
                       std::string &error)
{
    // The record text stays local until it is parsed. The chain stops at the first option that
    // fails.
    QString record;
    if (!readText(parser, kRecordOption, record, error)
        || !readText(parser, kRecordSpoolOption, production.recordSpool, error)
        || !readText(parser, kHistoryOption, production.historySerial, error)) {
        return false;
    }
    if (!record.isEmpty()) {
        // The result holds either a RecordLocation or a QString that explains why the text is not
        // one.
        auto location = parseRecordLocation(record);
        // The value is not repeated: it may hold a password.
        if (const auto *problem = std::get_if<QString>(&location)) {
            error = optionNamed(kRecordOption) + ": " + problem->toStdString();
            return false;
        }
        production.record = std::get<RecordLocation>(std::move(location));
    }
    // The default spool is filled in even without --record.
    if (production.recordSpool.isEmpty())
        production.recordSpool = defaultSpoolDirectory();
    // The history serial passes the same check as --serial, and it needs --record to know where to
    // look.
    if (!production.historySerial.isEmpty()) {
        if (const auto problem = serialProblem(production.historySerial)) {
            error = optionNamed(kHistoryOption) + ": '" + production.historySerial.toStdString()
                    + "': " + problem->toStdString();
            return false;
        }
        if (!production.record) {
            error = optionNamed(kHistoryOption) + ": --record names where the records are ("
                    + defaultStationRecords().text.toStdString() + " on a station)";
            return false;
        }
    }
    return true;
}

} // namespace

std::span<const OptionSpec> productionOptionSpecs()
{
    return kOptions;
}

// portName(2) is "COM2".
QString portName(int portNumber)
{
    return QStringLiteral("COM%1").arg(portNumber);
}

// Tags the name with the port through taggedPath; the header gives "wire.jsonl" and COM2 as
// "wire.COM2.jsonl".
std::string unitLogPath(const std::string &logPath, int portNumber)
{
    return taggedPath(QString::fromStdString(logPath), portName(portNumber)).toStdString();
}

bool readProductionOptions(const QCommandLineParser &parser,
                           RunCommandLine &commandLine,
                           std::string &error)
{
    ProductionOptions &production = commandLine.production;
    // Serials are checked and collected in the order given, and the first bad one stops reading.
    // "AB-1" followed by "ab-1" is refused as given twice.
    for (const QString &serial : occurrences(parser, kSerialOption)) {
        if (const auto problem = serialProblem(serial)) {
            error = optionNamed(kSerialOption) + ": '" + serial.toStdString()
                    + "': " + problem->toStdString();
            return false;
        }
        // Two units cannot be one: a serial number given twice is a slip of the hand. Serial
        // numbers that differ in case alone name one unit, and one file on an archive that
        // does not tell case.
        if (production.serials.contains(serial, Qt::CaseInsensitive)) {
            error = optionNamed(kSerialOption) + ": '" + serial.toStdString() + "' is given twice";
            return false;
        }
        production.serials << serial;
    }
    // --unit is read last, after --station, --operator and the record options.
    if (!readText(parser, kStationOption, production.station, error)
        || !readText(parser, kOperatorOption, production.operatorName, error)
        || !readRecordOptions(parser, production, error)
        || !readUnits(parser, commandLine, error)) {
        return false;
    }
    // With no --unit there is still one unit, so at least 1. Fewer serials than units is allowed;
    // more is not. For example, 3 serials with 2 units gives "3 serial numbers for 2 units", and 2
    // serials without --unit gives "for one unit (--unit names several)".
    const auto units = static_cast<qsizetype>(std::max<std::size_t>(production.units.size(), 1));
    if (production.serials.size() > units) {
        error = optionNamed(kSerialOption) + ": " + std::to_string(production.serials.size())
                + " serial numbers for "
                + (production.units.empty() ? std::string("one unit (--unit names several)")
                   : units == 1             ? std::string("1 unit")
                                            : std::to_string(units) + " units");
        return false;
    }
    return true;
}

} // namespace drova
