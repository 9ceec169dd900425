// SPDX-License-Identifier: GPL-3.0-or-later
// The console on the simulated controller in process, both on one fake clock: the controller's
// waits and the console's cost no time.
#pragma once

#include "console.h"
#include "fake_clock.h"
#include "recording_window.h"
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

// COM1 opened on the simulated controller, without the line's pace: the waits are the
// controller's own; the wire's time is the pace tests' business.
struct SteppedSimulation
{
    static constexpr char kPath[] = "simulated";

    FakeClock clock;
    SteppedClock simulationClock{clock};
    SimulatedDevice device;
    RecordingWindow window;
    Console console{window, device, clock};

    explicit SteppedSimulation(SimulatorOptions options)
        : device(withoutLinePace(options), kPath, simulationClock)
    {
        console.setDevicePath(kFirstPortNumber, kPath);
        console.OpenPort();
    }

    static SimulatorOptions withoutLinePace(SimulatorOptions options)
    {
        options.lineRateBaud = 0;
        return options;
    }
};

} // namespace drova::test
