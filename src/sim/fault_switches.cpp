// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the simulated controller switched while it runs, one line of text each.
#include "fault_switches.h"

#include "bounded_number.h"
#include "simulator_options.h"

#include <algorithm>
#include <array>

namespace drova {

namespace {

// The value of a switch that is turned on or off.
constexpr std::string_view kOnOff = "on|off";

// Built by appending: GCC 12 warns falsely of overlapping copies in "'" + std::string(...).
std::string quoted(std::string_view text)
{
    // Wraps the text in single quotes, "drop" giving "'drop'".
    std::string result;
    result.reserve(text.size() + 2);
    return result.append(1, '\'').append(text).append(1, '\'');
}

// A silence or a dropped line lasts at most an hour.
constexpr int kMaxFaultMs = 3600000;

// `low` and `high` bound a numeric value; on|off forms use 0 to 1 but are read as words, and forms
// with no value leave 0 to 0 unused.
struct SwitchForm
{
    FaultSwitchSpec row;
    FaultSwitch::Kind kind;
    int low;
    int high;
};

// The order here is the order of --help, the "help" switch list and the name search in
// parseFaultSwitch().
constexpr std::array kForms{
    SwitchForm{{"silent", "MS", "send nothing for MS ms (0 ends the silence)"},
               FaultSwitch::Kind::Silent,
               0,
               kMaxFaultMs},
    SwitchForm{{"garble", {}, "replace the next reply with garbage, still ended by its CR"},
               FaultSwitch::Kind::Garble,
               0,
               0},
    SwitchForm{{"drop", "MS", "drop the line for MS ms: the pseudo-terminal goes, then comes anew"},
               FaultSwitch::Kind::Drop,
               0,
               kMaxFaultMs},
    SwitchForm{{"refuse", kOnOff, "refuse every vector and reference run with ERR, or not"},
               FaultSwitch::Kind::Refuse,
               0,
               1},
    SwitchForm{{"no-cr", kOnOff, "send answers without their CR, or with it again"},
               FaultSwitch::Kind::NoCr,
               0,
               1},
    SwitchForm{{"memory", "N", "command memory entries, 1 to 99"},
               FaultSwitch::Kind::Memory,
               kMinMemoryEntries,
               kMaxMemoryEntries},
    SwitchForm{{"rate", "R", "vectors executed per second, 1 to 1000"},
               FaultSwitch::Kind::Rate,
               kMinVectorsPerSecond,
               kMaxVectorsPerSecond},
    SwitchForm{{"delay", "MS", "every answer leaves MS ms late, 0 to 60000"},
               FaultSwitch::Kind::Delay,
               0,
               kMaxAnswerDelayMs},
    SwitchForm{{"line-rate", "BAUD", "pace of the line in baud, 0 for none"},
               FaultSwitch::Kind::LineRate,
               0,
               kMaxLineRateBaud},
    SwitchForm{{"rewind", {}, "start the replay (--replay) again from the top"},
               FaultSwitch::Kind::Rewind,
               0,
               0},
};

// Built at compile time from kForms in the same order, so faultSwitchSpecs() hands out a span over
// static storage.
constexpr std::array kFaultSwitchSpecs = [] {
    std::array<FaultSwitchSpec, kForms.size()> rows{};
    for (std::size_t i = 0; i < kForms.size(); ++i)
        rows[i] = kForms[i].row;
    return rows;
}();

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    // A text of blanks only gives an empty view; "  drop 5 \n" gives "drop 5".
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

std::span<const FaultSwitchSpec> faultSwitchSpecs()
{
    return kFaultSwitchSpecs;
}

std::string inertSwitch(FaultSwitch::Kind kind, bool replaying)
{
    using Kind = FaultSwitch::Kind;
    // Each Kind has a row in kForms, so the find always succeeds.
    const std::string_view name = std::ranges::find(kForms, kind, &SwitchForm::kind)->row.name;
    // A replay takes its answers from the log, so only drop, line-rate and rewind act on it;
    // without a replay only rewind is inert.
    const bool actsOnReplay = kind == Kind::Drop || kind == Kind::LineRate || kind == Kind::Rewind;
    if (replaying && !actsOnReplay)
        return quoted(name) + " does nothing with --replay: the answers come from the log";
    if (!replaying && kind == Kind::Rewind)
        return quoted(name) + " does nothing without --replay";
    return {};
}

std::optional<FaultSwitch> parseFaultSwitch(std::string_view line, std::string &error)
{
    line = trimmed(line);
    // The name runs up to the first blank or tab and the value is the trimmed rest, so "memory
    // 12" gives "memory" and "12".
    const std::size_t blank = line.find_first_of(" \t");
    const std::string_view name = line.substr(0, blank);
    const std::string_view value
        = blank == std::string_view::npos ? std::string_view{} : trimmed(line.substr(blank));

    for (const SwitchForm &form : kForms) {
        if (form.row.name != name)
            continue;
        const std::string usage
            = std::string(name)
              + (form.row.valueName.empty() ? std::string{}
                                            : ' ' + std::string(form.row.valueName));
        // A switch with no value refuses any trailing text.
        if (form.row.valueName.empty()) {
            if (!value.empty()) {
                error = quoted(name) + " takes no value";
                return std::nullopt;
            }
            return FaultSwitch{form.kind, 0};
        }
        if (form.row.valueName == kOnOff) {
            // Only the exact lowercase words are taken; "on" gives 1 and "off" gives 0.
            if (value == "on" || value == "off")
                return FaultSwitch{form.kind, value == "on" ? 1 : 0};
            error = quoted(line) + ": use " + usage;
            return std::nullopt;
        }
        // For silent the error reads "'silent ...': use silent MS, MS from 0 to 3600000".
        const auto number = boundedNumber(value, form.low, form.high);
        if (!number) {
            error = quoted(line) + ": use " + usage + ", " + std::string(form.row.valueName)
                    + " from " + std::to_string(form.low) + " to " + std::to_string(form.high);
            return std::nullopt;
        }
        return FaultSwitch{form.kind, *number};
    }
    // An empty line also ends here, naming an empty switch.
    error = "unknown switch '" + std::string(name) + "' (help lists the switches)";
    return std::nullopt;
}

} // namespace drova
