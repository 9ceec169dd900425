// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's command-line options, shared by every program that starts one.
#include "simulator_option_table.h"

#include "bounded_number.h"
#include "replay_log.h"

#include <QCommandLineParser>

#include <array>

namespace drova {

namespace {

// These names carry no leading "--": readSimulatorOptions passes each row's name back into
// parseSimulatorOption, which compares it with these constants. Messages add "--" themselves. A
// row and its branch below must therefore share one constant.
constexpr std::string_view kMemoryOption = "memory";
constexpr std::string_view kRateOption = "rate";
constexpr std::string_view kDelayOption = "fault-delay";
constexpr std::string_view kSilentOption = "fault-silent";
constexpr std::string_view kNoCrOption = "fault-no-cr";
constexpr std::string_view kGarbageOption = "fault-garbage";
constexpr std::string_view kStuckFullOption = "fault-stuck-full";
constexpr std::string_view kLineRateOption = "line-rate";
constexpr std::string_view kDropOption = "fault-drop";
constexpr std::string_view kLinkOption = "link";
constexpr std::string_view kReplayOption = "replay";
// A dropped line is down for at most an hour.
constexpr int kMaxDropMs = 3600000;

// Rows with no value name are the switches, which parseSimulatorOption sets without reading the
// value. The row order is also the order readSimulatorOptions applies options, so --replay, the
// last row, is loaded after every other option has been taken.
constexpr std::array kSimulatorOptionSpecs{
    SimulatorOptionSpec{kMemoryOption, "N", "command memory entries, 1 to 99 (default 16)"},
    SimulatorOptionSpec{kRateOption, "R", "vectors executed per second, 1 to 1000 (default 4)"},
    SimulatorOptionSpec{kDelayOption, "MS", "fault: every answer leaves MS ms late (0 to 60000)"},
    SimulatorOptionSpec{kSilentOption, {}, "fault: never answer"},
    SimulatorOptionSpec{kNoCrOption, {}, "fault: answers without their CR"},
    SimulatorOptionSpec{kGarbageOption, {}, "fault: garbage before answers, every 4th replaced"},
    SimulatorOptionSpec{kStuckFullOption, {}, "fault: memory stays full once full, no 0x02"},
    SimulatorOptionSpec{
        kLineRateOption, "BAUD", "pace of the line, 10 bits a byte (default 19200; 0: no pace)"},
    SimulatorOptionSpec{
        kDropOption, "MS", "fault: every 10 s the line drops for MS ms, then a new device serves"},
    SimulatorOptionSpec{
        kLinkOption, "PATH", "publish the device as the symbolic link PATH, kept across drops"},
    SimulatorOptionSpec{
        kReplayOption, "LOG", "answer as the console's wire log LOG (--log) shows, nothing else"},
};

} // namespace

std::span<const SimulatorOptionSpec> simulatorOptionSpecs()
{
    // The span views the namespace-scope array, so it stays valid for the whole program.
    return kSimulatorOptionSpecs;
}

const SimulatorOptionSpec *findSimulatorOption(std::string_view name)
{
    // A linear search over the eleven rows; the pointer returned points into the static table.
    for (const SimulatorOptionSpec &option : kSimulatorOptionSpecs) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

bool parseSimulatorOption(SimulatorOptions &options,
                          std::string_view name,
                          std::string_view value,
                          std::string &error,
                          OptionFailure *failure)
{
    // Written before the outcome is known, so it is meaningful only after a false return. Every
    // failure reports WrongValue except the replay branch, which overrides it.
    if (failure)
        *failure = OptionFailure::WrongValue;
    // The field is written only when the number is in range, which keeps `options` unchanged on
    // failure. For example, "--fault-drop 0" fails with "--fault-drop: '0' is not a number from 1
    // to 3600000".
    const auto bounded = [&](int low, int high, int &field) {
        if (const auto number = boundedNumber(value, low, high)) {
            field = *number;
            return true;
        }
        error = "--" + std::string(name) + ": '" + std::string(value) + "' is not a number from "
                + std::to_string(low) + " to " + std::to_string(high);
        return false;
    };

    if (name == kMemoryOption)
        return bounded(kMinMemoryEntries, kMaxMemoryEntries, options.memoryEntries);
    if (name == kRateOption)
        return bounded(kMinVectorsPerSecond, kMaxVectorsPerSecond, options.vectorsPerSecond);
    if (name == kDelayOption)
        return bounded(0, kMaxAnswerDelayMs, options.answerDelayMs);
    // The lower bound is 0 here, which the help text gives as "no pace". Drop below starts at 1.
    if (name == kLineRateOption)
        return bounded(0, kMaxLineRateBaud, options.lineRateBaud);
    if (name == kDropOption)
        return bounded(1, kMaxDropMs, options.dropMs);
    // The path is stored exactly as given; only an empty one is refused.
    if (name == kLinkOption) {
        if (value.empty()) {
            error = "--" + std::string(name) + ": the path is empty";
            return false;
        }
        options.linkPath = value;
        return true;
    }
    // The log is loaded while the command line is parsed, so a log that cannot be loaded fails
    // parsing. It is reported as UnusableFile, which lets a caller leave the usage out.
    // `options.replay` is set only on success.
    if (name == kReplayOption) {
        std::string why;
        auto replay = ReplayLog::load(std::string(value), why);
        if (!replay) {
            error = "--" + std::string(name) + ": " + why;
            if (failure)
                *failure = OptionFailure::UnusableFile;
            return false;
        }
        options.replay = std::move(replay);
        return true;
    }
    // The switches ignore `value`, and repeating one changes nothing. A name in none of the
    // branches lands in the final else.
    if (name == kSilentOption)
        options.silent = true;
    else if (name == kNoCrOption)
        options.withoutCr = true;
    else if (name == kGarbageOption)
        options.garbage = true;
    else if (name == kStuckFullOption)
        options.stuckFull = true;
    else {
        error = "unknown option --" + std::string(name);
        return false;
    }
    return true;
}

void addSimulatorOptions(QCommandLineParser &parser)
{
    addOptions(parser, kSimulatorOptionSpecs);
}

bool readSimulatorOptions(const QCommandLineParser &parser,
                          SimulatorOptions &options,
                          std::string &error,
                          OptionFailure *failure)
{
    // Options are taken in table order and each option's occurrences in the order given. Each
    // occurrence overwrites the last, so the last one wins. The first failure stops the loop, and
    // options applied before it stay in `options`.
    for (const SimulatorOptionSpec &option : kSimulatorOptionSpecs) {
        for (const QString &value : occurrences(parser, option)) {
            if (!parseSimulatorOption(options, option.name, value.toStdString(), error, failure))
                return false;
        }
    }
    return true;
}

std::vector<std::string> optionsIgnoredByReplay(const SimulatorOptions &options)
{
    std::vector<std::string> ignored;
    // Without a replay no option is ignored, so the list is empty.
    if (!options.replay)
        return ignored;
    // An option counts as given only when its value differs from a default-constructed one. An
    // option given explicitly with its default value is therefore not reported.
    const SimulatorOptions defaults;
    // Line rate, drop, link and replay are not listed, so they are never reported as ignored.
    const std::pair<std::string_view, bool> set[] = {
        {kMemoryOption, options.memoryEntries != defaults.memoryEntries},
        {kRateOption, options.vectorsPerSecond != defaults.vectorsPerSecond},
        {kDelayOption, options.answerDelayMs != defaults.answerDelayMs},
        {kSilentOption, options.silent},
        {kNoCrOption, options.withoutCr},
        {kGarbageOption, options.garbage},
        {kStuckFullOption, options.stuckFull},
    };
    for (const auto &[name, given] : set) {
        if (given)
            ignored.push_back("--" + std::string(name));
    }
    return ignored;
}

std::vector<std::string> simulatorNotices(const SimulatorOptions &options)
{
    std::vector<std::string> notices;
    if (!options.replay)
        return notices;
    // The log's own notice comes first, then the ignored options, each as its own line.
    if (!options.replay->notice().empty())
        notices.push_back("--replay: " + options.replay->notice());
    const std::vector<std::string> ignored = optionsIgnoredByReplay(options);
    if (!ignored.empty()) {
        // For example, --fault-silent with --fault-no-cr yields this text followed by "
        // --fault-silent --fault-no-cr", in the list's order.
        std::string line = "--replay answers as the log shows, so these options do nothing:";
        for (const std::string &name : ignored)
            line += ' ' + name;
        notices.push_back(line);
    }
    return notices;
}

} // namespace drova
