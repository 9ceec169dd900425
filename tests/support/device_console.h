// SPDX-License-Identifier: GPL-3.0-or-later
// The console on the real device layer, with a port mapped to a path, chosen and opened.
#pragma once

#include "console.h"
#include "pty_peer.h"
#include "qt_serial_device.h"
#include "recording_window.h"

#include <QObject>

#include <cstddef>
#include <string>

namespace drova::test {

// The console on the real device layer, with port `portNumber` (COM1 unless told) mapped to
// `path`, chosen and opened. Why the open failed, if it did, is kept in openFailure.
struct DeviceConsole
{
    SteadyClock clock;
    QtSerialDevice device;
    RecordingWindow window;
    Console console{window, device, clock};
    std::string openFailure;

    explicit DeviceConsole(const std::string &path, int portNumber = kFirstPortNumber)
    {
        console.setDevicePath(portNumber, path);
        console.state.portNumber = portNumber;
        QObject::connect(&console, &Console::openFailed, [this](const std::string &reason) {
            openFailure = reason;
        });
        console.OpenPort();
    }

    // Waits until `count` bytes wait in the device for a read, a second at the most.
    void awaitWaitingBytes(std::size_t count)
    {
        constexpr int kPollMs = 10;
        constexpr int kPolls = 100;
        for (int poll = 0; poll < kPolls && device.bytesWaiting() < count; ++poll)
            device.waitForBytes(kPollMs);
    }
};

namespace internal {

// Constructed before the console that opens its path, and taken down after it.
struct PtyPeerHolder
{
    PtyPeer peer;
};

} // namespace internal

// The console on the real device layer, COM1 opened on the controller's end `peer` of a
// pseudo-terminal.
struct PtyConsole : internal::PtyPeerHolder, DeviceConsole
{
    PtyConsole()
        : DeviceConsole(peer.path())
    {}
};

} // namespace drova::test
