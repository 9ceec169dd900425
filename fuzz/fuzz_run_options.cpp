// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run's command line under any argument vector, the input split on NUL (the program's
// name first): a wrong one is refused with a message; one taken is within its bounds, each
// serial number it takes can name a file, and each unit is a port of the table; where the
// records go reads back as itself, and a database's URL holds no password and no parameter
// value that could end early in libpq's connection string; a station's address is one, and
// beyond the loopback it has a token.
#include "fuzz_program_options.h"
#include "run_command_line.h"
#include "serial_number.h"

#include <QHostAddress>

#include <algorithm>

using namespace drova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::optional<RunCommandLine> taken
        = fuzz::takenCommandLine(data, size, [](const std::vector<std::string> &fields) {
              return parseRunCommandLine(QStringList{QStringLiteral("drova-run")}
                                         + fuzz::argumentList(fields));
          });
    if (!taken)
        return 0;
    const RunCommandLine &commandLine = *taken;
    fuzz::requireConsoleOptionsBounded(commandLine);
    if (commandLine.portNumber < kFirstPortNumber || commandLine.portNumber > kLastPortNumber
        || commandLine.limits.testTimeout.count() < 0 || commandLine.limits.runTimeout.count() < 0
        || commandLine.limits.maxMemoryMib < 0) {
        std::abort();
    }
    for (const int unit : commandLine.production.units) {
        if (unit < kFirstPortNumber || unit > kLastPortNumber)
            std::abort();
    }
    for (const QString &serial : commandLine.production.serials) {
        if (serialProblem(serial))
            std::abort();
    }
    const ProductionOptions &production = commandLine.production;
    if (!production.historySerial.isEmpty()
        && (serialProblem(production.historySerial) || !production.record)) {
        std::abort();
    }
    // A station beyond the loopback has its token; a token is a station's.
    const StationOptions &station = commandLine.station;
    if ((!station.serve && (!station.tokenPath.isEmpty() || station.port != 0))
        || (station.serve && QHostAddress(station.host).isNull())
        || (station.serve && !QHostAddress(station.host).isLoopback()
            && station.tokenPath.isEmpty())) {
        std::abort();
    }
    if (production.record) {
        const RecordLocation &location = *production.record;
        const auto again = parseRecordLocation(location.text);
        const auto *read = std::get_if<RecordLocation>(&again);
        if (!read || read->kind != location.kind || read->text != location.text
            || read->parameters != location.parameters || read->user != location.user
            || read->host != location.host || read->port != location.port
            || read->database != location.database || read->path != location.path) {
            std::abort();
        }
        for (const auto &[name, value] : location.parameters) {
            if (name.contains(QStringLiteral("password"))
                || std::ranges::any_of(value, [](QChar c) { return c < u' ' || c == u';'; })) {
                std::abort();
            }
        }
    }
    return 0;
}
