// SPDX-License-Identifier: GPL-3.0-or-later
// The device's events as named records with fields, as the wire log and the traffic window keep
// them.
#include "device_events.h"

#include "qt_text.h"

namespace drova {

void DeviceEvents::deviceLost(std::string_view path, std::string_view reason)
{
    deviceEvent(
        "device lost",
        {{QStringLiteral("path"), toQString(path)}, {QStringLiteral("reason"), toQString(reason)}});
}

void DeviceEvents::deviceBack(std::string_view path)
{
    deviceEvent("device back", {{QStringLiteral("path"), toQString(path)}});
}

void DeviceEvents::overrun(int64_t dropped)
{
    deviceEvent("overrun", {{QStringLiteral("dropped"), qint64{dropped}}});
}

void DeviceEvents::emergencyStop()
{
    deviceEvent("emergency stop", {});
}

} // namespace drova
