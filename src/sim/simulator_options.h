#pragma once

#include "command_line_options.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

class ReplayLog;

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
    // The line drops for this long, periodically (see PtyServer); 0: never.
    int dropMs = 0;
    // Where the device is published as a symbolic link too; empty: nowhere.
    std::string linkPath;
    // Answers come from this recorded log instead of the controller; null: no replay.
    std::shared_ptr<const ReplayLog> replay;

    bool operator==(const SimulatorOptions &) const = default;
};

// One command-line option of the simulator, shared by every program that starts one.
using SimulatorOptionSpec = OptionSpec;

std::span<const SimulatorOptionSpec> simulatorOptionSpecs();
// nullptr when `name` (without "--") is not a simulator option.
const SimulatorOptionSpec *findSimulatorOption(std::string_view name);

// Why an option was not taken: a wrong value is a misuse of the command line, which the usage
// helps with; a file that cannot be used is said in its one line.
enum class OptionFailure { WrongValue, UnusableFile };

// Applies one option, `name` without "--"; `value` is ignored for a switch. On failure
// `error` holds one line that names the option, and `options` is unchanged.
bool parseSimulatorOption(SimulatorOptions &options,
                          std::string_view name,
                          std::string_view value,
                          std::string &error,
                          OptionFailure *failure = nullptr);

// The options set in `options` that a replay leaves without effect ("--fault-silent", ...):
// its answers, their timing and the memory come from the log. Empty without a replay.
std::vector<std::string> optionsIgnoredByReplay(const SimulatorOptions &options);
// What the operator should hear of these options at the start, one line each: the options a
// replay ignores, a replay log's last line that was cut off.
std::vector<std::string> simulatorNotices(const SimulatorOptions &options);

// Every program that starts a simulator takes these options: one per row of the table.
void addSimulatorOptions(QCommandLineParser &parser);
// Applies the simulator's options that `parser` found (the last of a repeated one wins). On
// failure `error` holds one line that names the option.
bool readSimulatorOptions(const QCommandLineParser &parser,
                          SimulatorOptions &options,
                          std::string &error,
                          OptionFailure *failure = nullptr);

} // namespace drova
