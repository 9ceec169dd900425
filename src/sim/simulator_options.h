#pragma once

#include <span>
#include <string>
#include <string_view>

namespace drova {

inline constexpr int kDefaultMemoryEntries = 16;
inline constexpr int kMinMemoryEntries = 1;
// The status reply reports the entries in use with two digits.
inline constexpr int kMaxMemoryEntries = 99;
inline constexpr int kDefaultVectorsPerSecond = 4;
inline constexpr int kMinVectorsPerSecond = 1;
inline constexpr int kMaxVectorsPerSecond = 1000;
inline constexpr int kMaxAnswerDelayMs = 60000;
// The line's pace: a byte of 8N1 takes 10 bits on the wire.
inline constexpr int kDefaultLineRateBaud = 19200;
inline constexpr int kMaxLineRateBaud = 4000000;
inline constexpr int kBitsPerByte = 10;

// How the simulated controller behaves, and which faults it shows on demand.
struct SimulatorOptions
{
    int memoryEntries = kDefaultMemoryEntries;
    int vectorsPerSecond = kDefaultVectorsPerSecond;
    // Every answer leaves this much later than it would.
    int answerDelayMs = 0;
    // Each byte received and sent takes its time on the wire at this rate; 0: no time.
    int lineRateBaud = kDefaultLineRateBaud;
    // Nothing is ever sent.
    bool silent = false;
    // Answers go out without their carriage returns.
    bool withoutCr = false;
    // Garbage bytes come before answers, and in place of every fourth one.
    bool garbage = false;
    // Once full, the memory stays full and 0x02 is never sent.
    bool stuckFull = false;

    bool operator==(const SimulatorOptions &) const = default;
};

// One command-line option of the simulator, shared by every program that starts one.
struct SimulatorOptionSpec
{
    // Without the leading "--".
    std::string_view name;
    // Empty for a switch; else the placeholder of its value, as "--help" shows it.
    std::string_view valueName;
    std::string_view description;

    bool takesValue() const { return !valueName.empty(); }
};

std::span<const SimulatorOptionSpec> simulatorOptionSpecs();
// nullptr when `name` (without "--") is not a simulator option.
const SimulatorOptionSpec *findSimulatorOption(std::string_view name);

// Applies one option, `name` without "--"; `value` is ignored for a switch. On failure
// `error` holds one line that names the option, and `options` is unchanged.
bool parseSimulatorOption(SimulatorOptions &options,
                          std::string_view name,
                          std::string_view value,
                          std::string &error);

} // namespace drova
