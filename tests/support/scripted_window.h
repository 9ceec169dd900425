// SPDX-License-Identifier: GPL-3.0-or-later
// The window's environment on a scripted device and a fake clock.
#pragma once

#include "fake_clock.h"
#include "main_window.h"
#include "scripted_device.h"

namespace drova::test {

// The window's environment on a scripted device and a fake clock: COM1 mapped to a path of no
// real device, and message boxes that nobody has to close.
inline WindowEnvironment scriptedEnvironment(ScriptedDevice &device, FakeClock &clock)
{
    WindowEnvironment environment;
    environment.device = &device;
    environment.clock = &clock;
    environment.ports.setDevicePath(kFirstPortNumber, "/dev/fake");
    environment.presentMessageBox
        = [](const QString &, const QString &, const QString &, MessageIcon) {
          };
    return environment;
}

} // namespace drova::test
