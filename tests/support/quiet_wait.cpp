// SPDX-License-Identifier: GPL-3.0-or-later
// Checks that something waits without using the processor.
#include "quiet_wait.h"

#include <QEventLoop>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <thread>

namespace drova::test {

int64_t cpuNanoseconds(clockid_t clock)
{
    constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
    timespec time{};
    if (::clock_gettime(clock, &time) != 0)
        return -1;
    return int64_t{time.tv_sec} * kNanosecondsPerSecond + time.tv_nsec;
}

bool processCpuClock(pid_t pid, clockid_t &clock)
{
    return ::clock_getcpuclockid(pid, &clock) == 0;
}

bool threadCpuClock(pthread_t thread, clockid_t &clock)
{
    return ::pthread_getcpuclockid(thread, &clock) == 0;
}

bool cpuUseSettles(clockid_t clock, double maxShareOfCore, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    auto lookStart = steady_clock::now();
    int64_t usedBefore = cpuNanoseconds(clock);
    while (usedBefore >= 0 && lookStart < deadline) {
        std::this_thread::sleep_for(milliseconds(kLookMs));
        const auto lookEnd = steady_clock::now();
        const int64_t usedAfter = cpuNanoseconds(clock);
        if (usedAfter < 0)
            return false;
        // Over the time that really passed: a sleep on a busy machine may last longer.
        const auto lookNs = duration_cast<nanoseconds>(lookEnd - lookStart).count();
        if (double(usedAfter - usedBefore) <= maxShareOfCore * double(lookNs))
            return true;
        lookStart = lookEnd;
        usedBefore = usedAfter;
    }
    return false;
}

bool runBesideAWait(const std::function<void()> &wait,
                    const std::function<void(const std::function<bool()> &sleepsInTheWait)> &beside,
                    double maxShareOfCore,
                    int timeoutMs)
{
    clockid_t clock{};
    if (!threadCpuClock(::pthread_self(), clock))
        return false;
    std::atomic<bool> waitOver = false;
    // A wait that ended before the look settled proves nothing of how it waited.
    const auto sleepsInTheWait = [&] {
        return cpuUseSettles(clock, maxShareOfCore, timeoutMs) && !waitOver;
    };
    std::thread side([&] { beside(sleepsInTheWait); });
    wait();
    waitOver = true;
    side.join();
    return true;
}

bool eventLoopSettles(double maxShareOfCore, int timeoutMs)
{
    clockid_t clock{};
    if (!threadCpuClock(::pthread_self(), clock))
        return false;
    QEventLoop loop;
    std::atomic<bool> settled = false;
    // The look runs beside the loop, which it ends by an event: from this thread, looking
    // would keep the loop from sleeping.
    std::thread look([&] {
        settled = cpuUseSettles(clock, maxShareOfCore, timeoutMs);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    look.join();
    return settled;
}

} // namespace drova::test
