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
