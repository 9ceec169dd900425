// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the simulated controller switched while it runs, one line of text each.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drova {

// Faults of the simulated controller switched while it runs, one line of text each. The same
// lines come from drova-sim's standard input, from scripts and from tests:
//
//   silent MS        send nothing for MS ms (0 ends a silence at once)
//   garble           replace the next reply with garbage, still ended by its CR
//   drop MS          the line drops for MS ms: the pseudo-terminal goes, then a new one serves
//   refuse on|off    refuse every vector and reference run with ERR, or take them again
//   no-cr on|off     send answers without their CR, or with it again
//   memory N         command memory entries, 1 to 99
//   rate R           vectors executed per second, 1 to 1000
//   delay MS         every answer leaves MS ms late, 0 to 60000
//   line-rate BAUD   the pace of the line, 0 (off) or up to 4000000 baud
//   rewind           the replay (--replay) starts again from the top, as for a new connection
//
// parseFaultSwitch() reads a line; SimulatedController::apply() and PtyServer::command() act
// on it.
struct FaultSwitch
{
    enum class Kind { Silent, Garble, Drop, Refuse, NoCr, Memory, Rate, Delay, LineRate, Rewind };
    Kind kind = Kind::Garble;
    // Milliseconds, entries, vectors per second or baud; 1 for "on" and 0 for "off".
    int value = 0;
};

// One switch as --help shows it.
struct FaultSwitchSpec
{
    std::string_view name;
    std::string_view valueName;
    std::string_view description;
};

std::span<const FaultSwitchSpec> faultSwitchSpecs();

// Reads one line, the name and its value separated by blanks. nullopt with `error` set to one
// line when the line is wrong.
std::optional<FaultSwitch> parseFaultSwitch(std::string_view line, std::string &error);

// Why a switch would do nothing on a controller that replays a log (`replaying`) or one that
// does not; empty when it acts. A replay's answers come from the log: only the line (drop,
// line-rate) and the replay itself (rewind) can be switched.
std::string inertSwitch(FaultSwitch::Kind kind, bool replaying);

} // namespace drova
