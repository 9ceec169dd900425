#pragma once

#include "console_options.h"
#include "fuzz_input.h"

#include <QStringList>

#include <cstdlib>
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

// The same as arguments a program is given, each field decoded as its command line is.
inline bool argumentList(const uint8_t *data, std::size_t size, QStringList &arguments)
{
    std::vector<std::string> fields;
    if (!argumentFields(data, size, fields))
        return false;
    for (const std::string &field : fields)
        arguments << QString::fromLocal8Bit(field.data(), static_cast<qsizetype>(field.size()));
    return true;
}

// The command line that a program took, or null when it was refused, which it must be with a
// message.
template<typename Taken, typename Refused>
const Taken *takenOrRefused(const std::variant<Taken, Refused> &parsed)
{
    if (const auto *refused = std::get_if<Refused>(&parsed)) {
        requireMessage(refused->message);
        return nullptr;
    }
    return &std::get<Taken>(parsed);
}
// The result points into `parsed`, which must outlive it.
template<typename Taken, typename Refused>
const Taken *takenOrRefused(const std::variant<Taken, Refused> &&parsed) = delete;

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
