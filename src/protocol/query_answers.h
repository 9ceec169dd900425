// SPDX-License-Identifier: GPL-3.0-or-later
// What an accepted answer of a query says: the status reply's fields, the version, the position.
#pragma once

#include "commands.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

// A status reply's fields: the axes moving, the pause, the entries of the command memory.
struct StatusReply
{
    std::array<bool, kAxisLetters.size()> moving{};
    bool paused = false;
    int entries = 0;

    bool operator==(const StatusReply &) const = default;
};

// The status reply's six one-character fields follow "@X"; the panel shows them joined so.
inline constexpr std::size_t kStatusFieldsStart = 2;
inline constexpr std::size_t kStatusFields = 6;
inline constexpr std::string_view kStatusSeparator = " - ";

// Version and position texts start after "@V" or "@L" and one more character.
inline constexpr std::size_t kAnswerTextStart = 3;

// What an accepted answer says; nullopt where it does not hold the field as the controller
// writes it.
std::optional<StatusReply> parseStatusReply(std::string_view reply);
std::optional<int64_t> parsePositionReply(std::string_view reply);
std::optional<std::string> parseVersionReply(std::string_view reply);

// The answer's text after "@V," or "@LX", without the CR that ended it.
std::string_view answerText(std::string_view reply);

} // namespace drova
