#pragma once

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace drova::test {

// Processor time (user and system) that the calling thread has used, in seconds.
inline double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval &tv) {
        return tv.tv_sec + tv.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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
