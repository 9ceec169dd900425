// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's watchdog: time and memory limits, signals, and the event loop of the script's waits.
#pragma once

#include "run_limits.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

class QEventLoop;
class QJSEngine;

namespace drova {

class EndingSignals;

// Why the script was stopped.
enum class StopReason {
    None,
    // The stretch of script (a test, the top level, a teardown) outlived its time.
    Timeout,
    // The process's resident memory went past the limit.
    Memory,
    // The run must end: its time is up, an ending signal came, the TAP reader went away, the
    // memory stayed past the limit after a test, or the engine could not allocate and cannot go
    // on (no more script runs, not even the teardown).
    RunTimeout,
    Signal,
    ReaderGone,
    MemoryStaysFull,
    OutOfMemory,
};

// Whether a stop ends the whole run, not only the stretch of script it came in.
bool endsRun(StopReason reason);

// Keeps a run within its limits. A watchdog thread interrupts the script engine (which ends a
// loop such as while (true) {}) and the wait in progress (sleep(3600000)) when a stretch of
// script outlives its time, the run outlives its own, the memory goes past the limit, or an
// ending signal came while the program was busy outside its event loop. The script's waits run
// Qt's event loop, so that the port notices the loss and return of its device, promise jobs run
// and a signal is taken at once.
class RunControl final : public QObject
{
    Q_OBJECT

public:
    RunControl(QJSEngine &engine, EndingSignals &endingSignals, const RunLimits &limits);
    ~RunControl() override;

    RunControl(const RunControl &) = delete;
    RunControl &operator=(const RunControl &) = delete;

    const RunLimits &limits() const { return m_limits; }

    // A stretch of script with its time limit (0: none); the engine may run script again.
    void beginSection(std::chrono::milliseconds limit);
    // Ends the stretch and returns why it was stopped (None when it was not).
    StopReason endSection();
    // Whether the script is being stopped now.
    bool isStopping() const;
    // Why the run must end, None while it goes on. A signal that came while the program was busy
    // outside its event loop is taken first.
    StopReason runStop();
    // The ending signal that stopped the run, 0 if none.
    int signalNumber() const;
    // Ends the run from the program's own thread.
    void stopRun(StopReason reason);

    // Waits `milliseconds` with the event loop running; 0 lets what is due run. Returns early
    // when the script is stopped.
    void pause(int milliseconds);
    // Ends the pause in progress, from any thread, without stopping the script: something that
    // it waits for came (an operator's answer).
    void wake();
    // Runs the script's promise jobs until no more are due.
    void runJobs();

    // Counts an event delivered on the calling thread. The program's application object calls
    // it for every event of every thread, so that runJobs() knows, on whichever thread a unit
    // runs, whether a round of promise jobs posted more.
    static void eventDelivered(const QEvent *event);

private:
    using Clock = std::chrono::steady_clock;

    void watch();
    // Called with m_mutex held.
    void stopLocked(StopReason reason, int signalNumber = 0);
    void quitPauses();

    QJSEngine &m_engine;
    EndingSignals &m_endingSignals;
    const RunLimits m_limits;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_sectionActive = false;
    std::optional<Clock::time_point> m_sectionDeadline;
    std::optional<Clock::time_point> m_runDeadline;
    StopReason m_sectionStop = StopReason::None;
    StopReason m_runStop = StopReason::None;
    int m_signalNumber = 0;
    std::thread m_watchdog;

    QList<QEventLoop *> m_pauses;
};

// Caps the process's address space at its present size plus a multiple of `maxMemoryMib`, so
// that one allocation too large for the watchdog to see coming fails (std::bad_alloc) instead of
// taking the machine's memory. Does nothing under AddressSanitizer, whose shadow memory needs
// the whole address space.
void capAddressSpace(int64_t maxMemoryMib);

} // namespace drova
