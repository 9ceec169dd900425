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

bool cpuClockGoesQuiet(clockid_t clock, int quietMs, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    int64_t before = cpuNanoseconds(clock);
    while (before >= 0 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(quietMs));
        const int64_t after = cpuNanoseconds(clock);
        if (after == before)
            return true;
        before = after;
    }
    return false;
}

bool processCpuClock(pid_t pid, clockid_t &clock)
{
    return ::clock_getcpuclockid(pid, &clock) == 0;
}

bool threadCpuClock(pthread_t thread, clockid_t &clock)
{
    return ::pthread_getcpuclockid(thread, &clock) == 0;
}

bool eventLoopGoesQuiet(int quietMs, int timeoutMs)
{
    clockid_t clock{};
    if (!threadCpuClock(::pthread_self(), clock))
        return false;
    QEventLoop loop;
    std::atomic<bool> quiet = false;
    // The watch runs beside the loop, which it ends by an event: from this thread, looking
    // would wake the loop.
    std::thread watch([&] {
        quiet = cpuClockGoesQuiet(clock, quietMs, timeoutMs);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    watch.join();
    return quiet;
}

} // namespace drova::test
