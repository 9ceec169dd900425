#pragma once

#include "console.h"
#include "qt_serial_device.h"
#include "recording_window.h"

#include <string>

namespace drova::test {

// The console on the real device layer, with COM1 mapped to `path` and opened.
struct DeviceConsole
{
    SteadyClock clock;
    QtSerialDevice device;
    RecordingWindow window;
    Console console{window, device, clock};

    explicit DeviceConsole(const std::string &path)
    {
        console.setDevicePath(kFirstPortNumber, path);
        console.OpenPort();
    }
};

} // namespace drova::test
