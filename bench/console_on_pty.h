// SPDX-License-Identifier: GPL-3.0-or-later
// The console on the real serial layer with a lean window, COM1 opened on a pseudo-terminal whose
// other end plays the controller.
#pragma once

#include "console.h"
#include "lean_window.h"
#include "pty_peer.h"
#include "qt_serial_device.h"

namespace drova::bench {

// The console on the real serial layer with a lean window, COM1 opened on a pseudo-terminal
// whose other end plays the controller.
struct ConsoleOnPty
{
    test::PtyPeer peer;
    SteadyClock clock;
    QtSerialDevice device;
    LeanWindow window;
    Console console{window, device, clock};

    ConsoleOnPty()
    {
        console.setDevicePath(kFirstPortNumber, peer.path());
        console.OpenPort();
    }
};

} // namespace drova::bench
