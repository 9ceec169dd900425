// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated controller in-process, behind the serial device interface.
#include "simulated_device.h"

#include "fault_switches.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace drova {

namespace {

// Counts from the steady clock's own epoch, so only differences between two readings mean
// anything.
int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int64_t SteadySimulationClock::milliseconds()
{
    // The start is fixed at the first reading, not at construction. The constructor below reads
    // the clock, so the controller's time begins near 0.
    if (!m_started) {
        m_startMs = steadyMilliseconds();
        m_started = true;
    }
    return steadyMilliseconds() - m_startMs;
}

void SteadySimulationClock::sleepUntil(int64_t ms)
{
    // If `ms` has already passed, this returns at once. For example, `ms` 500 read at 480 sleeps
    // 20 ms.
    const int64_t left = ms - milliseconds();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

SimulatedDevice::SimulatedDevice(SimulatorOptions options, std::string path, SimulationClock &clock)
    : m_path(std::move(path))
    , m_clock(clock)
    , m_controller(options, clock.milliseconds())
{}

bool SimulatedDevice::open(const std::string &path, std::string &reason)
{
    // The device answers to its own path only, so every other path fails with a reason.
    if (path != m_path) {
        reason = path + ": no such device";
        return false;
    }
    reason.clear();
    m_open = true;
    // Each connection hears a replay from its top, as on a pseudo-terminal.
    m_controller.apply({FaultSwitch::Kind::Rewind, 0}, m_clock.milliseconds());
    return true;
}

void SimulatedDevice::close()
{
    // Queued input and the controller's state stay as they are, and the next open rewinds the
    // replay.
    m_open = false;
}

bool SimulatedDevice::readLineSettings(LineSettings &settings)
{
    if (!m_open)
        return false;
    // Line settings are only stored and handed back here. They do not change the controller's
    // pace.
    settings = m_settings;
    return true;
}

void SimulatedDevice::writeLineSettings(const LineSettings &settings)
{
    if (m_open)
        m_settings = settings;
}

std::size_t SimulatedDevice::bytesWaiting()
{
    if (!m_open)
        return 0;
    // Catching up first lets the count include every byte that the controller has sent up to now.
    catchUp();
    return m_input.size();
}

std::size_t SimulatedDevice::read(char *destination, std::size_t maxBytes)
{
    if (!m_open)
        return 0;
    catchUp();
    // At most `maxBytes` bytes are taken, and the rest stays queued for the next read.
    const std::size_t count = std::min(maxBytes, m_input.size());
    std::copy_n(m_input.begin(), count, destination);
    m_input.erase(0, count);
    return count;
}

bool SimulatedDevice::write(std::string_view bytes, std::string &error)
{
    if (!m_open) {
        error = "not open";
        return false;
    }
    // The controller's output due before these bytes is queued first, so its answer to them
    // follows it in order.
    catchUp();
    queue(m_controller.receive(bytes, m_clock.milliseconds()));
    return true;
}

std::string SimulatedDevice::command(std::string_view line)
{
    std::string error;
    const std::optional<FaultSwitch> faultSwitch = parseFaultSwitch(line, error);
    if (!faultSwitch)
        return error;
    if (faultSwitch->kind == FaultSwitch::Kind::Drop)
        return "drop: not supported in-process";
    // A non-empty text means the switch would have no effect, which depends on whether the
    // controller replays a log.
    if (std::string inert
        = inertSwitch(faultSwitch->kind, m_controller.options().replay != nullptr);
        !inert.empty()) {
        return inert;
    }
    // Catching up first makes the fault act from now on, not on output that was already due.
    catchUp();
    m_controller.apply(*faultSwitch, m_clock.milliseconds());
    return {};
}

void SimulatedDevice::purge()
{
    // Output due up to now is caught up first, so the purge discards it too.
    catchUp();
    m_input.clear();
}

WaitResult SimulatedDevice::waitForBytes(int timeoutMs)
{
    if (!m_open)
        return WaitResult::DeviceFailed;
    // For example, at 1000 with a 250 ms timeout the deadline is 1250.
    const int64_t deadline = m_clock.milliseconds() + timeoutMs;
    for (;;) {
        catchUp();
        if (!m_input.empty())
            return WaitResult::BytesArrived;
        const int64_t now = m_clock.milliseconds();
        if (now >= deadline)
            return WaitResult::TimedOut;
        // Sleeps until the controller has something to do, or the wait is over.
        const auto due = m_controller.nextDueMs();
        // With the deadline at 1250 and now at 1000, a due time of 1100 sleeps to 1100. A due time
        // of 900 clamps to now and does not sleep, and with nothing due the wait sleeps to 1250.
        m_clock.sleepUntil(due ? std::clamp(*due, now, deadline) : deadline);
    }
}

void SimulatedDevice::catchUp()
{
    queue(m_controller.advance(m_clock.milliseconds()));
}

void SimulatedDevice::queue(const std::string &bytes)
{
    // Answers that the console does not read are held as a driver's input queue holds them.
    const std::size_t room = kInputQueueBytes - std::min(kInputQueueBytes, m_input.size());
    const std::size_t taken = std::min(room, bytes.size());
    m_input.append(bytes, 0, taken);
    // Only the bytes that did not fit are reported. For example, 10 bytes of room and a 25-byte
    // answer report 15.
    if (taken < bytes.size())
        emit overrun(static_cast<qint64>(bytes.size() - taken));
}

} // namespace drova
