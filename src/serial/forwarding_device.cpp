// SPDX-License-Identifier: GPL-3.0-or-later
// A device that hands every call to the device chosen for the path opened last.
#include "forwarding_device.h"

namespace drova {

void ForwardingDevice::switchTo(const std::string &path)
{
    m_current->close();
    m_current = &deviceFor(path);
}

bool ForwardingDevice::open(const std::string &path, std::string &reason)
{
    switchTo(path);
    return m_current->open(path, reason);
}

void ForwardingDevice::beginOpen(const std::string &path)
{
    switchTo(path);
    m_current->beginOpen(path);
}

void ForwardingDevice::forwardEvents(SerialDevice &device)
{
    connect(&device, &SerialDevice::failed, this, [this, &device](const std::string &reason) {
        if (isCurrent(&device))
            emit failed(reason);
    });
    connect(&device, &SerialDevice::overrun, this, [this, &device](qint64 dropped) {
        if (isCurrent(&device))
            emit overrun(dropped);
    });
    connect(&device,
            &SerialDevice::openFinished,
            this,
            [this, &device](bool opened, const std::string &reason) {
                if (isCurrent(&device))
                    emit openFinished(opened, reason);
            });
}

} // namespace drova
