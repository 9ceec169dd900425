// SPDX-License-Identifier: GPL-3.0-or-later
// The process's memory on Linux: /proc/self/statm and RLIMIT_AS.
#include "memory_limits.h"

#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

namespace drova {

namespace {

// The first two fields of /proc/self/statm: the address space and the resident set, in pages.
bool readStatm(int64_t &sizePages, int64_t &residentPages)
{
    std::ifstream statm("/proc/self/statm");
    return bool(statm >> sizePages >> residentPages);
}

} // namespace

int64_t residentBytes()
{
    int64_t sizePages = 0;
    int64_t residentPages = 0;
    if (!readStatm(sizePages, residentPages))
        return -1;
    return residentPages * sysconf(_SC_PAGESIZE);
}

void limitAddressSpace(int64_t allowanceBytes)
{
#if defined(__SANITIZE_ADDRESS__)
    static_cast<void>(allowanceBytes);
#else
    int64_t sizePages = 0;
    int64_t residentPages = 0;
    if (allowanceBytes <= 0 || !readStatm(sizePages, residentPages))
        return;
    const auto cap = static_cast<rlim_t>(sizePages * sysconf(_SC_PAGESIZE) + allowanceBytes);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return;
    if (limit.rlim_max != RLIM_INFINITY && cap > limit.rlim_max)
        return;
    limit.rlim_cur = cap;
    setrlimit(RLIMIT_AS, &limit);
#endif
}

} // namespace drova
