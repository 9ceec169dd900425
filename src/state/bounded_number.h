// SPDX-License-Identifier: GPL-3.0-or-later
// A whole decimal number within bounds, as the programs read one from a command line, an option or
// a switch.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace drova {

inline constexpr bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A whole decimal number within [low, high], with nothing else around it: how the programs
// read a number from a command line, an option or a switch.
inline std::optional<int> boundedNumber(std::string_view text, int low, int high)
{
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace drova
