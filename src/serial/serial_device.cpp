// SPDX-License-Identifier: GPL-3.0-or-later
// The interface of a serial device, as the console's port uses it.
#include "serial_device.h"

namespace drova {

void SerialDevice::beginOpen(const std::string &path)
{
    std::string reason;
    const bool opened = open(path, reason);
    QMetaObject::invokeMethod(
        this, [this, opened, reason] { emit openFinished(opened, reason); }, Qt::QueuedConnection);
}

} // namespace drova
