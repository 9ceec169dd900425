#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>

namespace drova::test {

// Checks that something waits without using the processor by waiting until it does: a process
// or thread asleep until something happens uses no processor time at all for `quietMs` on end,
// one that spins or polls never does. Each returns false when `timeoutMs` passes first. Unlike
// a share of a core measured over a fixed time, this needs no margin on a busy machine: a
// sleeping thread stays at rest however loaded the processors are.

// Whether `clock` (a processor-time clock) stands still for `quietMs` on end.
bool cpuClockGoesQuiet(clockid_t clock, int quietMs, int timeoutMs);

// The time on `clock`, in nanoseconds; -1 when it cannot be read.
int64_t cpuNanoseconds(clockid_t clock);

// The processor-time clock of all threads of process `pid`, or of one thread of this process.
// Return false when there is none.
bool processCpuClock(pid_t pid, clockid_t &clock);
bool threadCpuClock(pthread_t thread, clockid_t &clock);

// Runs this thread's event loop until the thread has used no processor time for `quietMs` on
// end: what the loop serves has settled and nothing keeps waking it.
bool eventLoopGoesQuiet(int quietMs, int timeoutMs);

} // namespace drova::test
