#include "queued_device.h"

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

void QueuedDevice::emptyQueue()
{
    m_queue.clear();
    m_queue.reportNow();
}

} // namespace drova
