// SPDX-License-Identifier: GPL-3.0-or-later
// A serial device that plays a script on a fake clock and records what was written.
#include "scripted_device.h"

#include <algorithm>

namespace drova::test {

// The clock is held by reference, so it must outlive the device, and waits move it for everyone
// who shares it.
ScriptedDevice::ScriptedDevice(FakeClock &clock)
    : m_clock(clock)
{}

void ScriptedDevice::arrive(int64_t afterMs, std::string bytes)
{
    // Pending bytes are keyed by their absolute due time. The multimap keeps arrivals with the
    // same time in insertion order, so two queue() calls are read in the order they were made.
    m_pending.emplace(m_clock.now + afterMs, std::move(bytes));
}

bool ScriptedDevice::open(const std::string &path, std::string &reason)
{
    // Reopening counts a close when the device was open. A refused path leaves the device closed,
    // with the reason taken from refusedPaths.
    close();
    if (const auto refused = refusedPaths.find(path); refused != refusedPaths.end()) {
        reason = refused->second;
        return false;
    }
    m_open = true;
    openPath = path;
    opened.push_back(path);
    return true;
}

void ScriptedDevice::close()
{
    // Only an open-to-closed change is counted, so a repeated close() adds nothing.
    if (m_open)
        ++closes;
    m_open = false;
}

bool ScriptedDevice::readLineSettings(LineSettings &current)
{
    if (!settingsReadable)
        return false;
    current = settings;
    return true;
}

void ScriptedDevice::writeLineSettings(const LineSettings &applied)
{
    settings = applied;
    settingsWritten = true;
}

void ScriptedDevice::deliverDue()
{
    // Every arrival whose time has come is moved, earliest first, onto the bytes ready to read.
    while (!m_pending.empty() && m_pending.begin()->first <= m_clock.now) {
        m_queued += m_pending.begin()->second;
        m_pending.erase(m_pending.begin());
    }
}

std::size_t ScriptedDevice::bytesWaiting()
{
    deliverDue();
    return m_queued.size();
}

std::size_t ScriptedDevice::read(char *destination, std::size_t maxBytes)
{
    // A read is counted even when it returns nothing.
    ++reads;
    deliverDue();
    const std::size_t count = std::min(maxBytes, m_queued.size());
    std::copy_n(m_queued.data(), count, destination);
    m_queued.erase(0, count);
    return count;
}

bool ScriptedDevice::write(std::string_view bytes, std::string &error)
{
    // A failing write records no frame and closes the device.
    if (writeFails) {
        error = failure;
        close();
        return false;
    }
    frames.emplace_back(bytes);
    written += bytes;
    // The frame is recorded before the callback runs. An answer queued from the callback is due
    // now and arrives at the next read or wait.
    if (onWrite)
        onWrite(frames.back());
    return true;
}

void ScriptedDevice::purge()
{
    ++purges;
    m_queued.clear();
}

WaitResult ScriptedDevice::waitForBytes(int timeoutMs)
{
    ++waits;
    // This is checked before any delivery, so queued bytes do not rescue the wait. `failed` stays
    // set, so every later wait fails too.
    if (failed) {
        close();
        return WaitResult::DeviceFailed;
    }
    deliverDue();
    if (!m_queued.empty())
        return WaitResult::BytesArrived;
    const int64_t deadline = m_clock.now + timeoutMs;
    // For example, at now 100 with a wait of 50: an arrival due at 130 moves the clock to 130 and
    // reports bytes; one due at 200 moves the clock to 150 and reports a timeout.
    if (!m_pending.empty() && m_pending.begin()->first <= deadline) {
        m_clock.now = std::max(m_clock.now, m_pending.begin()->first);
        deliverDue();
        return WaitResult::BytesArrived;
    }
    m_clock.now = deadline;
    return WaitResult::TimedOut;
}

} // namespace drova::test
