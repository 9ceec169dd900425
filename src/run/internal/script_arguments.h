// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of a script's arguments: the rule of every number, and what a string or a value
// may be, so that no argument is converted without a word.
#pragma once

#include "command_table.h"
#include "continuous_mode.h"

#include <QJSValue>
#include <QString>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

// How a number argument is checked. Every number a script gives is checked by one of these
// rows before anything is sent, so that no value is converted without a word.
struct NumberRule
{
    // As a message names the argument.
    std::string_view name;
    double low;
    double high;
    bool whole = true;
    // The window's edits take text: such an argument may also be a string that holds just the
    // number (" -15"), and its unit after it if it has one (" -15 Hz").
    bool takesText = false;
    std::string_view unit = {};
    // What the argument must be, when more than a number: "\"ack\" or ...".
    std::string_view expected = {};
    // Why the range is what it is.
    std::string_view note = {};
};

inline constexpr int kMaxStreamCount = 100000000;
inline constexpr double kLongestWait = std::numeric_limits<int>::max();
inline constexpr NumberRule kStreamCount{"the count", 0, kMaxStreamCount};
inline constexpr NumberRule kStreamPace{"the pace",
                                        1,
                                        ContinuousPace::kMaxIntervalMs,
                                        true,
                                        true,
                                        {},
                                        "\"ack\" or a number of milliseconds"};
inline constexpr NumberRule kStallMs{"stallMs", 0, kLongestWait};
inline constexpr NumberRule kWaitMs{"ms", 0, kLongestWait, false};
inline constexpr std::string_view kAcknowledgmentPace = "ack";

// A number of the table: the window's edits take text, so a string of it is taken too.
NumberRule numberRule(const CommandInput &input);

bool isMissing(const QJSValue &value);
// The whole decimal number that `text` holds, with blanks around it and `unit` after it if
// any; nullopt for anything else, which the window would read as 0 or cut short.
std::optional<double> numberInText(QString text, std::string_view unit);
// An argument as a message shows it.
QString shownValue(const QJSValue &value);
// Characters of code 0 to 255, one byte each; nullopt when another character stands in it.
std::optional<std::string> latin1Bytes(const QString &text);

} // namespace drova
