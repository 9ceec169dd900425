// SPDX-License-Identifier: GPL-3.0-or-later
// The console and its command handlers on a scripted device and a fake clock.
#pragma once

#include "command_handlers.h"
#include "console.h"
#include "fake_clock.h"
#include "recording_window.h"
#include "scripted_device.h"

#include <string>

namespace drova::test {

// The console and its command handlers on a scripted device and a fake clock, with COM1
// mapped and, unless asked otherwise, opened: waits cost no time.
struct ScriptedConsole
{
    FakeClock clock;
    ScriptedDevice device{clock};
    RecordingWindow window;
    Console console{window, device, clock};
    CommandHandlers handlers{console};

    explicit ScriptedConsole(bool openPort = true)
    {
        console.setDevicePath(kFirstPortNumber, "/dev/fake1");
        if (openPort)
            console.OpenPort();
    }
    // Every frame is answered with `reply` at once.
    void answerEveryFrame(const std::string &reply)
    {
        device.onWrite = [this, reply](const std::string &) {
            device.queue(reply);
        };
    }
};

} // namespace drova::test
