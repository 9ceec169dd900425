// SPDX-License-Identifier: GPL-3.0-or-later
// A device whose arrivals are moved at once into an input queue, from which reads take them: the
// base of the port and network devices.
#include "queued_device.h"

#include <utility>

namespace drova {

QueuedDevice::QueuedDevice()
{
    connect(&m_queue, &InputQueue::overrun, this, &SerialDevice::overrun);
}

std::size_t QueuedDevice::read(char *destination, std::size_t maxBytes)
{
    if (!isOpen() || maxBytes == 0)
        return 0;
    return m_queue.take(destination, maxBytes);
}

void QueuedDevice::noteClosed()
{
    ++m_opening;
    m_queue.clear();
    m_queue.reportNow();
}

void QueuedDevice::failAfterReturn(std::string reason)
{
    m_lastError = std::move(reason);
    const quint64 opening = m_opening;
    QMetaObject::invokeMethod(
        this,
        [this, opening] {
            if (opening != m_opening || !isOpen())
                return;
            close();
            emit failed(m_lastError);
        },
        Qt::QueuedConnection);
}

} // namespace drova
