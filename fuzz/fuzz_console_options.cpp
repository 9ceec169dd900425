// SPDX-License-Identifier: GPL-3.0-or-later
// The option table that every program shares (the port mappings, the wire log, the simulator
// and its faults) under any argument vector, the input split on NUL: a wrong one is refused
// with a message, one taken gives a simulator within its bounds.
#include "fuzz_program_options.h"

#include <QCommandLineParser>

using namespace drova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    std::vector<std::string> fields;
    if (!fuzz::argumentFields(data, size, fields))
        return 0;
    const QStringList arguments = fuzz::argumentList(fields);
    QCommandLineParser parser;
    addConsoleOptions(parser);
    if (const auto wrong = parseOptions(parser, arguments, true)) {
        fuzz::requireMessage(*wrong);
        return 0;
    }
    ConsoleOptions options;
    std::string error;
    if (!readConsoleOptions(parser, options, error)) {
        fuzz::requireMessage(error);
        return 0;
    }
    fuzz::requireConsoleOptionsBounded(options);
    return 0;
}
