// SPDX-License-Identifier: GPL-3.0-or-later
// A device's input queue: the oldest bytes kept, what does not fit dropped, counted and reported.
#include "input_queue.h"

#include <utility>

namespace drova {

namespace {

// Dropped bytes are reported this long after the first of an overrun, with all dropped by then.
constexpr int kOverrunReportDelayMs = 1000;

} // namespace

InputQueue::InputQueue()
{
    m_bytes.reserve(kInputQueueBytes);
    m_report.setSingleShot(true);
    m_report.setInterval(kOverrunReportDelayMs);
    connect(&m_report, &QTimer::timeout, this, &InputQueue::reportNow);
}

void InputQueue::append(const char *data, std::size_t size)
{
    const std::size_t kept = std::min(size, room());
    m_bytes.append(data, static_cast<qsizetype>(kept));
    drop(static_cast<qint64>(size - kept));
}

void InputQueue::drop(qint64 count)
{
    if (count <= 0)
        return;
    m_dropped += count;
    if (!m_report.isActive())
        m_report.start();
}

std::size_t InputQueue::take(char *destination, std::size_t maxBytes)
{
    const auto count = std::min<qsizetype>(qsizetype(maxBytes), m_bytes.size());
    std::copy_n(m_bytes.constData(), count, destination);
    m_bytes.remove(0, count);
    return static_cast<std::size_t>(count);
}

void InputQueue::reportNow()
{
    m_report.stop();
    const qint64 dropped = std::exchange(m_dropped, 0);
    if (dropped > 0)
        emit overrun(dropped);
}

} // namespace drova
