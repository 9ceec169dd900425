// SPDX-License-Identifier: GPL-3.0-or-later
// The limits of a run: the time of a test and of the run, and the memory.
#pragma once

#include <chrono>
#include <cstdint>

namespace drova {

inline constexpr int64_t kBytesPerMib = 1024 * 1024;

// The limits of a run; 0 is none.
struct RunLimits
{
    static constexpr int kDefaultTestTimeoutS = 60;
    static constexpr int kDefaultMaxMemoryMib = 512;

    std::chrono::milliseconds testTimeout{std::chrono::seconds(kDefaultTestTimeoutS)};
    std::chrono::milliseconds runTimeout{0};
    // Each unit's; the units of a run share one process, whose memory may be the sum.
    int64_t maxMemoryMib = kDefaultMaxMemoryMib;
    int unitCount = 1;

    // The process's limit.
    int64_t maxMemoryBytes() const { return maxMemoryMib * kBytesPerMib * unitCount; }
};

} // namespace drova
