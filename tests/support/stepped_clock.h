// SPDX-License-Identifier: GPL-3.0-or-later
// An in-process simulated controller's clock that is the console's fake clock.
#pragma once

#include "fake_clock.h"
#include "simulated_device.h"

#include <algorithm>

namespace drova::test {

// The controller's time is the console's fake clock; a wait moves it.
class SteppedClock final : public SimulationClock
{
public:
    explicit SteppedClock(FakeClock &clock)
        : m_clock(clock)
    {}
    int64_t milliseconds() override { return m_clock.now; }
    void sleepUntil(int64_t ms) override { m_clock.now = std::max(m_clock.now, ms); }

private:
    FakeClock &m_clock;
};

} // namespace drova::test
