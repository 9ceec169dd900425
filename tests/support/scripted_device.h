// SPDX-License-Identifier: GPL-3.0-or-later
// A serial device that plays a script on a fake clock and records what was written.
#pragma once

#include "fake_clock.h"
#include "serial_device.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace drova::test {

// A serial device that plays a script on a fake clock: bytes arrive at given times, and a wait
// moves the clock to the next arrival or to the end of the wait. It records what was written.
class ScriptedDevice final : public SerialDevice
{
public:
    explicit ScriptedDevice(FakeClock &clock);

    // Bytes that arrive `afterMs` from now.
    void arrive(int64_t afterMs, std::string bytes);
    // Bytes that are already waiting.
    void queue(std::string bytes) { arrive(0, std::move(bytes)); }
    // Called with each frame written; may script the answer.
    std::function<void(const std::string &frame)> onWrite;

    // Paths that fail to open, with the reason given.
    std::map<std::string, std::string> refusedPaths;
    bool settingsReadable = true;
    // The device fails at the next wait, or at the next write; either way it closes itself.
    bool failed = false;
    bool writeFails = false;
    std::string failure = "Input/output error";

    bool open(const std::string &path, std::string &reason) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool readLineSettings(LineSettings &settings) override;
    void writeLineSettings(const LineSettings &settings) override;
    void clearError() override { ++clearErrorCalls; }
    std::size_t bytesWaiting() override;
    std::size_t read(char *destination, std::size_t maxBytes) override;
    bool write(std::string_view bytes, std::string &error) override;
    void purge() override;
    WaitResult waitForBytes(int timeoutMs) override;
    std::string lastError() const override { return failure; }

    std::string openPath;
    std::vector<std::string> opened;
    std::vector<std::string> frames;
    std::string written;
    LineSettings settings{9600, 7, Parity::Even, StopBits::Two, true, true};
    bool settingsWritten = false;
    int closes = 0;
    int purges = 0;
    int reads = 0;
    int waits = 0;
    int clearErrorCalls = 0;

private:
    void deliverDue();

    FakeClock &m_clock;
    bool m_open = false;
    std::multimap<int64_t, std::string> m_pending;
    std::string m_queued;
};

} // namespace drova::test
