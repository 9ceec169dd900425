// SPDX-License-Identifier: GPL-3.0-or-later
// The console on the real serial layer with a lean window, talking to the simulator over its
// pseudo-terminal or a line on the network, as the simulator's benchmarks drive it.
#pragma once

#include "clock.h"
#include "console.h"
#include "hardware_device.h"
#include "lean_window.h"
#include "pty_server.h"

#include <cstdio>
#include <string>

namespace drova::bench {

// The console on the real serial layer with a lean window, talking to the simulator over its
// pseudo-terminal or a line on the network, as the simulator's benchmarks drive it.
struct SimulatorConsole
{
    HardwareDevice device;
    SteadyClock clock;
    LeanWindow window;
    Console console{window, device, clock};

    // Starts the simulator and opens the first port on it, purged; says why on stderr when
    // either fails.
    bool open(PtyServer &server)
    {
        const std::string path = server.start();
        if (path.empty()) {
            std::fprintf(stderr, "simulator: %s\n", server.errorString().c_str());
            return false;
        }
        return open(path);
    }

    // Opens the first port on `path`, a device or a network line, purged.
    bool open(const std::string &path)
    {
        console.setDevicePath(kFirstPortNumber, path);
        console.OpenPort();
        if (console.state.portOpen != 1) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return false;
        }
        console.PurgePort();
        return true;
    }
};

} // namespace drova::bench
