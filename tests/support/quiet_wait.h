// SPDX-License-Identifier: GPL-3.0-or-later
// Checks that something waits without using the processor.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>

namespace drova::test {

// Checks that something waits without using the processor by waiting until it does: until, over
// one look of kLookMs, it uses at most a given share of a core. One that sleeps until something
// happens does so at the first look, one that spins never. Each returns false when `timeoutMs`
// passes first. Unlike a share measured over a fixed time, this ends as soon as the answer is
// clear, and a busy machine changes nothing: a sleeping thread stays at rest however loaded the
// processors are, and a spinning one still gets its turns within a look.

// Long enough that a spinning thread gets its turns within it on a machine loaded many times
// over.
inline constexpr int kLookMs = 100;

// The time on `clock` (a processor-time clock), in nanoseconds; -1 when it cannot be read.
int64_t cpuNanoseconds(clockid_t clock);

// The processor-time clock of all threads of process `pid`, or of one thread of this process.
// Return false when there is none.
bool processCpuClock(pid_t pid, clockid_t &clock);
bool threadCpuClock(pthread_t thread, clockid_t &clock);

// Whether what `clock` measures comes to use at most `maxShareOfCore` over one look.
bool cpuUseSettles(clockid_t clock, double maxShareOfCore, int timeoutMs);

// Runs `wait` on this thread and `beside` on another. `beside` may ask once whether this thread
// sleeps in the wait: true when it comes to use at most `maxShareOfCore` over one look while
// `wait` still runs; false when the wait ends first or `timeoutMs` passes. Returns false, running
// neither, when this thread's processor time cannot be read.
bool runBesideAWait(const std::function<void()> &wait,
                    const std::function<void(const std::function<bool()> &sleepsInTheWait)> &beside,
                    double maxShareOfCore,
                    int timeoutMs);

// Runs this thread's event loop until the thread uses at most `maxShareOfCore` over one look:
// what the loop serves has settled and nothing keeps it busy.
bool eventLoopSettles(double maxShareOfCore, int timeoutMs);

} // namespace drova::test
