// SPDX-License-Identifier: GPL-3.0-or-later
// A device whose arrivals are moved at once into an input queue, from which reads take them: the
// base of the port and network devices.
#pragma once

#include "input_queue.h"
#include "serial_device.h"

#include <cstddef>
#include <string>

namespace drova {

// A device whose arrivals are moved at once into an input queue of kInputQueueBytes, from which
// reads take them, as a serial driver holds them: the base of the devices on Qt Serial Port and
// on the network. The device says why it failed last, and whether its last open found nothing.
class QueuedDevice : public SerialDevice
{
    Q_OBJECT

public:
    std::size_t read(char *destination, std::size_t maxBytes) final;
    std::string lastError() const final { return m_lastError; }
    bool foundNothing() const final { return m_foundNothing; }

    // Bytes held in the input queue now; never more than kInputQueueBytes.
    std::size_t queuedBytes() const { return m_queue.size(); }

protected:
    QueuedDevice();

    // Called first on every close: the bytes queued are gone, what was dropped is reported at
    // once, and what was noticed on the open before belongs to no later one.
    void noteClosed();
    // A loss noticed inside one of Qt's notifications: `reason` is the last error, and the device
    // closes and announces failed() once the notification has returned, unless it has been closed
    // meanwhile.
    void failAfterReturn(std::string reason);

    InputQueue m_queue;
    // Counts the closes, so that what is noticed on one open never acts on the next.
    quint64 m_opening = 0;
    bool m_foundNothing = false;
    std::string m_lastError;
};

} // namespace drova
