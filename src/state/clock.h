// SPDX-License-Identifier: GPL-3.0-or-later
// The clock interface: milliseconds counted from a fixed start.
#pragma once

#include <chrono>
#include <cstdint>

namespace drova {

// Milliseconds counted from a fixed start: what a reply wait measures its silence with, and the
// time the simulated controller runs on.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual int64_t milliseconds() = 0;
};

class SteadyClock final : public Clock
{
public:
    int64_t milliseconds() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace drova
