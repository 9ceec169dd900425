// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a number from an edit's text, against a plain wide-integer reading of the same rule.
#include "commands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

using namespace drova;

namespace {

constexpr int kDecimalBase = 10;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips leading blanks, takes one optional sign, then reads digits up to the first non-digit; text
// with no digits reads as 0, and the result is clamped to the int32_t range.
int32_t reference(std::string_view text)
{
    constexpr __int128 kHigh = std::numeric_limits<int32_t>::max();
    constexpr __int128 kLow = std::numeric_limits<int32_t>::min();
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    __int128 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * kDecimalBase + (text[i] - '0');
        // Saturating at kHigh + 1 keeps the 128-bit value from overflowing under any number of
        // digits, yet still lets "-2147483648" reach kLow exactly.
        if (value > kHigh + 1)
            value = kHigh + 1;
    }
    value = negative ? -value : value;
    // For example "3000000000" saturates at 2147483648 and is clamped to 2147483647.
    return static_cast<int32_t>(value > kHigh ? kHigh : value < kLow ? kLow : value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (numberFromEditText(text) != reference(text))
        std::abort();
    return 0;
}
