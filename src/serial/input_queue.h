// SPDX-License-Identifier: GPL-3.0-or-later
// A device's input queue: the oldest bytes kept, what does not fit dropped, counted and reported.
#pragma once

#include "serial_device.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstddef>

namespace drova {

// A device's input queue of kInputQueueBytes, into which its arrivals are moved as they come:
// the oldest bytes are kept, what does not fit is dropped and counted, and reported once per
// overrun, with all dropped by then, a second after the first.
class InputQueue : public QObject
{
    Q_OBJECT

public:
    InputQueue();

    std::size_t size() const { return static_cast<std::size_t>(m_bytes.size()); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    std::size_t room() const { return kInputQueueBytes - size(); }

    // Lets `read(destination, maxBytes)` write at most room() bytes at the queue's end; it
    // returns how many it wrote (negative: none).
    template<typename Read>
    void fill(Read read)
    {
        const qsizetype start = m_bytes.size();
        const auto wanted = static_cast<qint64>(room());
        if (wanted <= 0)
            return;
        m_bytes.resize(start + wanted);
        const qint64 got = std::clamp<qint64>(read(m_bytes.data() + start, wanted), 0, wanted);
        m_bytes.resize(start + got);
    }
    // Appends what fits of `data`; the rest is dropped.
    void append(const char *data, std::size_t size);
    // Counts bytes that arrived and were not kept.
    void drop(qint64 count);
    // Moves at most `maxBytes` of the oldest bytes to `destination`.
    std::size_t take(char *destination, std::size_t maxBytes);
    void clear() { m_bytes.clear(); }
    // Reports what was dropped so far at once.
    void reportNow();

signals:
    void overrun(qint64 dropped);

private:
    QByteArray m_bytes;
    qint64 m_dropped = 0;
    QTimer m_report;
};

} // namespace drova
