// SPDX-License-Identifier: GPL-3.0-or-later
// The device's events as named records with fields, as the wire log and the traffic window keep
// them.
#pragma once

#include <QJsonObject>

#include <cstdint>
#include <string_view>

namespace drova {

// The device's events as named records with fields, and the operator's emergency stop among them.
// The wire log writes them as its lines and the traffic window lists them as its rows: both keep
// them under the same names and fields.
class DeviceEvents
{
public:
    virtual ~DeviceEvents() = default;

    // The device of the open port vanished or failed; `reason` is the system's word for it.
    void deviceLost(std::string_view path, std::string_view reason);
    // The lost device is back under `path` and open again.
    void deviceBack(std::string_view path);
    // Bytes that arrived while the input queue was full, dropped; one record per overrun.
    void overrun(int64_t dropped);
    // The operator's emergency stop: the wait in progress ended, "@S" follows.
    void emergencyStop();

protected:
    // Keeps one event by its name, with its fields.
    virtual void deviceEvent(std::string_view name, QJsonObject fields) = 0;
};

} // namespace drova
