// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated controller in-process, behind the serial device interface.
#pragma once

#include "clock.h"
#include "serial_device.h"
#include "simulated_controller.h"

#include <cstdint>
#include <string>

namespace drova {

// The time an in-process controller runs on: the steady clock in a program, a stepped one in
// tests.
class SimulationClock : public Clock
{
public:
    // Returns once milliseconds() has reached `ms`.
    virtual void sleepUntil(int64_t ms) = 0;
};

class SteadySimulationClock final : public SimulationClock
{
public:
    int64_t milliseconds() override;
    void sleepUntil(int64_t ms) override;

private:
    int64_t m_startMs = 0;
    bool m_started = false;
};

// A serial device with the simulated controller at its far end, in the same thread: what the
// console writes reaches the controller at once, and the controller's time is caught up
// whenever the console looks at the line. Where there are no pseudo-terminals, this is how
// the console runs on the simulator; tests use it on every platform.
class SimulatedDevice final : public SerialDevice
{
public:
    // Opens only under `path`; `clock` must outlive the device.
    SimulatedDevice(SimulatorOptions options, std::string path, SimulationClock &clock);

    const std::string &path() const { return m_path; }
    const SimulatedController &controller() const { return m_controller; }
    // Switches a fault at once (a line of fault_switches.h). Returns why the line was not
    // applied, or "" when it was; a dropped line has no meaning without a real device.
    std::string command(std::string_view line);

    bool open(const std::string &path, std::string &reason) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool readLineSettings(LineSettings &settings) override;
    void writeLineSettings(const LineSettings &settings) override;
    void clearError() override {}
    std::size_t bytesWaiting() override;
    std::size_t read(char *destination, std::size_t maxBytes) override;
    bool write(std::string_view bytes, std::string &error) override;
    void purge() override;
    WaitResult waitForBytes(int timeoutMs) override;
    std::string lastError() const override { return {}; }

private:
    // Lets the controller's time pass up to now and queues what it sent meanwhile.
    void catchUp();
    void queue(const std::string &bytes);

    std::string m_path;
    SimulationClock &m_clock;
    SimulatedController m_controller;
    bool m_open = false;
    LineSettings m_settings;
    std::string m_input;
};

} // namespace drova
