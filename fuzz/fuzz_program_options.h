// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz input as a program's arguments, nothing when one of them could name --replay, which has a
// target of its own.
#pragma once

#include "console_options.h"
#include "fuzz_input.h"

#include <QStringList>

#include <cstdlib>
#include <optional>
#include <type_traits>
#include <variant>

namespace drova::fuzz {

// The fields of the input as arguments, nothing when one of them could name --replay: that
// option reads the file it names, and the replay log has a target of its own.
inline bool argumentFields(const uint8_t *data, std::size_t size, std::vector<std::string> &fields)
{
    fields = splitOnNul(data, size);
    for (const std::string &field : fields) {
        if (field.find("replay") != std::string::npos)
            return false;
    }
    return true;
}

// The fields as a program's arguments, each decoded as its command line is.
inline QStringList argumentList(const std::vector<std::string> &fields)
{
    QStringList arguments;
    for (const std::string &field : fields)
        arguments << QString::fromLocal8Bit(field.data(), static_cast<qsizetype>(field.size()));
    return arguments;
}

// The command line that `parse` takes from the input's fields, or nothing: when a field could
// name --replay, or when it refuses them, which it must do with a message.
template<typename Parse>
auto takenCommandLine(const uint8_t *data, std::size_t size, Parse parse)
{
    using Parsed = std::invoke_result_t<Parse, const std::vector<std::string> &>;
    std::optional<std::variant_alternative_t<0, Parsed>> taken;
    std::vector<std::string> fields;
    if (!argumentFields(data, size, fields))
        return taken;
    Parsed parsed = parse(fields);
    if (const auto *refused = std::get_if<1>(&parsed))
        requireMessage(refused->message);
    else
        taken = std::move(std::get<0>(parsed));
    return taken;
}

// A simulator within its bounds, as every program takes it.
inline void requireSimulatorBounded(const SimulatorOptions &simulator)
{
    if (simulator.memoryEntries < kMinMemoryEntries || simulator.memoryEntries > kMaxMemoryEntries
        || simulator.vectorsPerSecond < kMinVectorsPerSecond
        || simulator.vectorsPerSecond > kMaxVectorsPerSecond || simulator.answerDelayMs < 0
        || simulator.answerDelayMs > kMaxAnswerDelayMs || simulator.lineRateBaud < 0
        || simulator.lineRateBaud > kMaxLineRateBaud || simulator.dropMs < 0) {
        std::abort();
    }
}

// What every program takes of the console's options, within the simulator's bounds and the
// port table's.
inline void requireConsoleOptionsBounded(const ConsoleOptions &options)
{
    requireSimulatorBounded(options.simulator);
    for (const int port : options.mappedPorts) {
        if (port < kFirstPortNumber || port > kLastPortNumber)
            std::abort();
    }
}

} // namespace drova::fuzz
