// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller's settings, as the command lines set them.
#pragma once

#include <memory>
#include <string>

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

} // namespace drova
