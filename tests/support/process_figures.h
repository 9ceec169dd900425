#pragma once

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace drova::test {

// Processor time (user and system), in seconds, of `who`: RUSAGE_SELF or RUSAGE_THREAD.
inline double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &tv) {
        return tv.tv_sec + tv.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The calling thread's processor time, in seconds.
inline double threadCpuSeconds()
{
    return cpuSeconds(RUSAGE_THREAD);
}

// The whole process's processor time, in seconds.
inline double processCpuSeconds()
{
    return cpuSeconds(RUSAGE_SELF);
}

// The process's resident memory now, in KiB; -1 when it cannot be read.
inline long residentKib()
{
    constexpr long kBytesPerKib = 1024;
    std::ifstream statm("/proc/self/statm");
    long totalPages = 0;
    long residentPages = 0;
    if (!(statm >> totalPages >> residentPages))
        return -1;
    return residentPages * (sysconf(_SC_PAGESIZE) / kBytesPerKib);
}

} // namespace drova::test
