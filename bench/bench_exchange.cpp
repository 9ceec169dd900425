// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the command exchange on a pseudo-terminal: processor time of a silent wait, time
// from the controller's final CR to the end of the wait (against a plain poll/read loop), and
// how the cost of many exchanges grows.
#include "console_on_pty.h"
#include "percentiles.h"
#include "process_figures.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace drova;
using namespace drova::test;
using drova::bench::ConsoleOnPty;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr int kExchanges = 1000;
// A receive or poll that waits this long without data ends the exchange: the answering thread
// stops and the floor loop takes its sample anyway.
constexpr int kPeerTimeoutMs = 3000;
// The body and its CR go out as two writes this far apart, so the measured time starts at the CR
// alone and not at the body.
constexpr int kBodyToCrGapUs = 200;
constexpr double kPercent = 100.0;
const std::string kStatusBody = "@X123456";
// The peer waits for exactly these 3 bytes per query; a shorter read means it timed out.
const std::string kStatusFrame = "@X\r";

// ru_maxrss is the peak resident size so far, in KiB on Linux, so a difference of two readings is
// zero unless a new peak was reached.
long maxResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Both the answering thread and the main thread stamp with this steady clock, so their nanosecond
// values can be subtracted.
int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(WallClock::now().time_since_epoch())
        .count();
}

// The controller: answers each status query with the body, then, a moment later, the CR,
// noting when it wrote the CR.
class AnsweringPeer
{
public:
    // The thread starts in the constructor and answers `exchanges` queries in turn, stopping at
    // the first query that does not arrive in time.
    AnsweringPeer(PtyPeer &peer, int exchanges)
        : m_thread([this, &peer, exchanges] {
            for (int i = 0; i < exchanges; ++i) {
                if (peer.receive(kStatusFrame.size(), kPeerTimeoutMs).size() < kStatusFrame.size())
                    return;
                peer.send(kStatusBody);
                std::this_thread::sleep_for(std::chrono::microseconds(kBodyToCrGapUs));
                // Stored before the CR is sent, so the stamp is in place by the time the reader
                // can see the CR.
                crWrittenNs.store(nowNs());
                peer.send("\r");
            }
        })
    {}
    // Joining here means that leaving the scope that owns the peer waits until every answer is
    // written.
    ~AnsweringPeer() { m_thread.join(); }

    // Holds only the latest CR's time; the main thread reads it right after each reply ends.
    std::atomic<int64_t> crWrittenNs{0};

private:
    std::thread m_thread;
};

void silentWait()
{
    // Nothing answers on this pseudo-terminal, so the wait runs until its own timeout;
    // threadCpuSeconds counts only this thread.
    ConsoleOnPty c;
    const double cpuBefore = threadCpuSeconds();
    const auto wallBefore = WallClock::now();
    c.console.AwaitAcknowledgment();
    const double wall = std::chrono::duration<double>(WallClock::now() - wallBefore).count();
    const double cpu = threadCpuSeconds() - cpuBefore;
    std::printf("silent_wait_seconds: %.3f\n", wall);
    std::printf("silent_wait_cpu_percent_of_core: %.3f\n", kPercent * cpu / wall);

    // The reference: a wait that polls the port without pause for as long.
    const double spinCpuBefore = threadCpuSeconds();
    const auto spinBefore = WallClock::now();
    // Widened before multiplying; an ackTimeout of 3 gives 3000 ms of spinning.
    const int64_t silenceMs = int64_t{c.console.state.ackTimeout} * 1000;
    const int64_t idleStart = c.clock.milliseconds();
    while (c.clock.milliseconds() - idleStart < silenceMs) {
        // Emptied each turn so the buffer does not grow while the port is read without pause.
        c.console.buffers.rxBuffer.clear();
        c.console.ReadRxBuffer();
    }
    const double spinWall = std::chrono::duration<double>(WallClock::now() - spinBefore).count();
    const double spinCpu = threadCpuSeconds() - spinCpuBefore;
    std::printf("spinning_wait_cpu_percent_of_core: %.1f\n", kPercent * spinCpu / spinWall);
}

void replyEnd()
{
    ConsoleOnPty c;
    std::vector<double> samples;
    samples.reserve(kExchanges);
    {
        AnsweringPeer controller(c.peer, kExchanges);
        for (int i = 0; i < kExchanges; ++i) {
            c.console.SendCommand("@X", Terminator::Cr);
            c.console.CollectReply();
            const int64_t ended = nowNs();
            // Nanoseconds to milliseconds, e.g. 250000 ns gives 0.25 ms.
            samples.push_back((ended - controller.crWrittenNs.load()) / 1e6);
        }
    }
    bench::printPercentiles("reply_end_console", std::move(samples));
}

// The floor: the same exchanges with a plain blocking poll/read loop on the device.
void replyEndFloor()
{
    PtyPeer peer;
    // Raw mode keeps the terminal layer from translating or holding back the CR that ends the
    // wait.
    const int fd = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    std::vector<double> samples;
    samples.reserve(kExchanges);
    {
        AnsweringPeer controller(peer, kExchanges);
        char buffer[64];
        for (int i = 0; i < kExchanges; ++i) {
            if (::write(fd, kStatusFrame.data(), kStatusFrame.size()) < 0)
                break;
            // Reads until a chunk ends in CR, or poll times out or fails; the sample is taken in
            // every case.
            for (;;) {
                pollfd pfd{fd, POLLIN, 0};
                if (::poll(&pfd, 1, kPeerTimeoutMs) <= 0)
                    break;
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0 && buffer[n - 1] == '\r')
                    break;
            }
            samples.push_back((nowNs() - controller.crWrittenNs.load()) / 1e6);
        }
    }
    ::close(fd);
    bench::printPercentiles("reply_end_floor", std::move(samples));
}

// Processor time and memory of N exchanges, for growing N.
void scaling()
{
    // One console serves all three sizes, so the larger runs start with whatever the smaller ones
    // left behind.
    ConsoleOnPty c;
    for (const int n : {100, 1000, 10000}) {
        const long rssBefore = maxResidentKiB();
        const double cpuBefore = threadCpuSeconds();
        {
            std::thread controller([&c, n] {
                for (int i = 0; i < n; ++i) {
                    if (c.peer.receive(kStatusFrame.size(), kPeerTimeoutMs).size()
                        < kStatusFrame.size())
                        return;
                    // Unlike AnsweringPeer, body and CR go out in one write, with no gap.
                    c.peer.send(kStatusBody + "\r");
                }
            });
            for (int i = 0; i < n; ++i) {
                c.console.SendCommand("@X", Terminator::Cr);
                c.console.CollectReply();
            }
            controller.join();
        }
        const double cpu = threadCpuSeconds() - cpuBefore;
        std::printf("exchanges_%d_cpu_ms: %.1f\n", n, cpu * 1000.0);
        std::printf("exchanges_%d_cpu_us_each: %.1f\n", n, cpu * 1e6 / n);
        // Growth of the peak, so it stays 0 when the run stays under an earlier high.
        std::printf("exchanges_%d_max_rss_growth_kib: %ld\n", n, maxResidentKiB() - rssBefore);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // "wait", "latency" or "scaling" runs one part, "all" or no argument runs every part, and any
    // other word runs none.
    const std::string only = argc > 1 ? argv[1] : "all";
    if (only == "all" || only == "wait")
        silentWait();
    if (only == "all" || only == "latency") {
        replyEnd();
        replyEndFloor();
    }
    if (only == "all" || only == "scaling")
        scaling();
    return 0;
}
