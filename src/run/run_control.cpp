// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's watchdog: time and memory limits, signals, and the event loop of the script's waits.
#include "run_control.h"

#include "ending_signals.h"
#include "memory_limits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QJSEngine>
#include <QTimer>

namespace drova {

namespace {

// How often the watchdog looks at the memory and for a signal while script runs.
constexpr std::chrono::milliseconds kWatchInterval{20};
// The address space allowed beyond the present one, in multiples of the memory limit: room for
// the allocation that crosses the limit before the watchdog sees it.
constexpr int64_t kAddressSpaceFactor = 4;

// Events of the engine's own types delivered on this thread so far: promise jobs.
thread_local uint64_t t_jobEvents = 0;

} // namespace

bool endsRun(StopReason reason)
{
    switch (reason) {
    case StopReason::None:
    case StopReason::Timeout:
    case StopReason::Memory:
        return false;
    case StopReason::RunTimeout:
    case StopReason::Signal:
    case StopReason::ReaderGone:
    case StopReason::MemoryStaysFull:
    case StopReason::OutOfMemory:
        return true;
    }
    return false;
}

RunControl::RunControl(QJSEngine &engine, EndingSignals &endingSignals, const RunLimits &limits)
    : m_engine(engine)
    , m_endingSignals(endingSignals)
    , m_limits(limits)
{
    if (m_limits.runTimeout.count() > 0)
        m_runDeadline = Clock::now() + m_limits.runTimeout;
    connect(&m_endingSignals, &EndingSignals::ending, this, [this](int signalNumber) {
        const std::lock_guard lock(m_mutex);
        stopLocked(StopReason::Signal, signalNumber);
    });
    m_watchdog = std::thread([this] { watch(); });
}

RunControl::~RunControl()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_watchdog.join();
}

void RunControl::beginSection(std::chrono::milliseconds limit)
{
    {
        const std::lock_guard lock(m_mutex);
        m_sectionActive = true;
        m_sectionStop = StopReason::None;
        m_sectionDeadline.reset();
        if (limit.count() > 0)
            m_sectionDeadline = Clock::now() + limit;
        m_engine.setInterrupted(false);
    }
    m_wake.notify_all();
}

StopReason RunControl::endSection()
{
    // A signal that came while the program was busy is taken now, before the verdict.
    m_endingSignals.takePending();
    const std::lock_guard lock(m_mutex);
    m_sectionActive = false;
    m_sectionDeadline.reset();
    return m_sectionStop;
}

bool RunControl::isStopping() const
{
    const std::lock_guard lock(m_mutex);
    return m_sectionStop != StopReason::None || (!m_sectionActive && m_runStop != StopReason::None);
}

StopReason RunControl::runStop()
{
    m_endingSignals.takePending();
    const std::lock_guard lock(m_mutex);
    // Another unit's thread may have taken the signal: its delivery here is still on its way.
    if (const int signalNumber = m_endingSignals.received(); signalNumber != 0)
        stopLocked(StopReason::Signal, signalNumber);
    return m_runStop;
}

int RunControl::signalNumber() const
{
    const std::lock_guard lock(m_mutex);
    return m_signalNumber;
}

void RunControl::stopRun(StopReason reason)
{
    const std::lock_guard lock(m_mutex);
    stopLocked(reason);
}

void RunControl::stopLocked(StopReason reason, int signalNumber)
{
    if (endsRun(reason)) {
        if (m_runStop != StopReason::None)
            return;
        m_runStop = reason;
        m_signalNumber = signalNumber;
    }
    if (m_sectionActive && m_sectionStop == StopReason::None)
        m_sectionStop = reason;
    m_engine.setInterrupted(true);
    QMetaObject::invokeMethod(this, &RunControl::quitPauses, Qt::QueuedConnection);
}

void RunControl::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_sectionActive)
            m_wake.wait_for(lock, kWatchInterval);
        else if (m_runDeadline && m_runStop == StopReason::None)
            m_wake.wait_until(lock, *m_runDeadline);
        else
            m_wake.wait(lock);
        if (m_quit)
            break;
        const Clock::time_point now = Clock::now();
        if (m_runStop == StopReason::None) {
            const int pending = EndingSignals::pending();
            if (const int signalNumber = pending != 0 ? pending : m_endingSignals.received();
                signalNumber != 0) {
                stopLocked(StopReason::Signal, signalNumber);
                continue;
            }
            if (m_runDeadline && now >= *m_runDeadline) {
                stopLocked(StopReason::RunTimeout);
                continue;
            }
        }
        if (!m_sectionActive || m_sectionStop != StopReason::None)
            continue;
        if (m_sectionDeadline && now >= *m_sectionDeadline) {
            stopLocked(StopReason::Timeout);
        } else if (m_limits.maxMemoryMib > 0 && residentBytes() > m_limits.maxMemoryBytes()) {
            stopLocked(StopReason::Memory);
        }
    }
}

void RunControl::quitPauses()
{
    for (QEventLoop *loop : std::as_const(m_pauses))
        loop->quit();
}

void RunControl::pause(int milliseconds)
{
    if (isStopping())
        return;
    if (milliseconds <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_pauses.append(&loop);
    timer.start(milliseconds);
    // A stop that came since the check above is delivered to this loop, and quits it.
    loop.exec();
    m_pauses.removeOne(&loop);
}

void RunControl::wake()
{
    QMetaObject::invokeMethod(this, &RunControl::quitPauses, Qt::QueuedConnection);
}

void RunControl::runJobs()
{
    // Promise jobs are events that the engine posts to itself; a round of them may post more.
    for (;;) {
        const uint64_t before = t_jobEvents;
        QCoreApplication::sendPostedEvents();
        if (t_jobEvents == before || isStopping())
            return;
    }
}

void RunControl::eventDelivered(const QEvent *event)
{
    if (event->type() >= QEvent::User)
        ++t_jobEvents;
}

void capAddressSpace(int64_t maxMemoryMib)
{
    if (maxMemoryMib > 0)
        limitAddressSpace(kAddressSpaceFactor * maxMemoryMib * kBytesPerMib);
}

} // namespace drova
