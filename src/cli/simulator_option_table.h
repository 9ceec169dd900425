// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's command-line options, shared by every program that starts one.
#pragma once

#include "command_line_options.h"
#include "simulator_options.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drova {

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
