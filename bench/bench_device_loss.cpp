// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of a device that vanishes and returns, on pseudo-terminals behind a link: the
// processor share in the 5 s after a loss in each state, the time from the device's return to
// the reopened port (and from the coming of a device that was missing when the port was
// opened), and resident memory while a device talks to an idle console.
#include "command_handlers.h"
#include "console_on_pty.h"
#include "lean_window.h"
#include "pluggable_link.h"
#include "process_figures.h"
#include "qt_serial_device.h"
#include "recording_window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace drova;
using namespace drova::test;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr int kAfterLossMs = 5000;
constexpr int kReturns = 10;
constexpr int kNoticeTimeoutMs = 10000;
constexpr int kTalkSeconds = 60;
constexpr std::size_t kTalkChunk = 32;
constexpr auto kTalkPace = std::chrono::milliseconds(1);
constexpr auto kHangUpAfter = std::chrono::milliseconds(200);
constexpr double kPercent = 100.0;
const std::string kAck = "OK\r";

// Runs the event loop for `ms`, or until `signal` of `sender` comes.
template<typename Sender, typename Signal>
void runEvents(int ms, const Sender *sender = nullptr, Signal signal = nullptr)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (sender)
        QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

void runEvents(int ms)
{
    runEvents<Console>(ms, nullptr, &Console::deviceBack);
}

// COM1 is a device that can be pulled and plugged back.
struct LinkedConsole
{
    PluggableLink link;
    SteadyClock clock;
    QtSerialDevice serial;
    bench::LeanWindow window;
    Console console{window, serial, clock};
    CommandHandlers handlers{console};

    // `plugged`: false to open the port while the device is missing.
    explicit LinkedConsole(bool plugged = true)
    {
        if (!plugged)
            link.unplug();
        console.setDevicePath(kFirstPortNumber, link.path());
        console.OpenPort();
    }
};

// How long after the device's coming `c` has its port open; negative when it never does.
double msUntilOpen(LinkedConsole &c)
{
    const auto plugged = WallClock::now();
    c.link.plugBack();
    runEvents(kNoticeTimeoutMs, &c.console, &Console::deviceBack);
    if (c.console.state.portOpen != 1)
        return -1;
    return std::chrono::duration<double, std::milli>(WallClock::now() - plugged).count();
}

// Takes kReturns times in ms from `once`, each negative when the port did not open, and prints
// their median and worst under `name`; at the first failure says instead on stderr which one.
template<typename Once>
void printReturnTimes(const char *name, const char *what, const char *failure, Once once)
{
    std::vector<double> ms;
    for (int i = 0; i < kReturns; ++i) {
        ms.push_back(once());
        if (ms.back() < 0) {
            std::fprintf(stderr, "%s %d: %s\n", what, i, failure);
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s_median_ms: %.1f\n", name, (ms[kReturns / 2 - 1] + ms[kReturns / 2]) / 2);
    std::printf("%s_worst_ms: %.1f\n", name, ms.back());
}

double cpuPercentAfterLoss(const char *state)
{
    LinkedConsole c;
    const std::string_view which(state);
    if (which == "wait") {
        std::thread unplug([&] {
            std::this_thread::sleep_for(kHangUpAfter);
            c.link.unplug();
        });
        press(c.handlers, c.window, "Button2");
        unplug.join();
    } else if (which == "continuous") {
        press(c.handlers, c.window, "Button20");
        c.link.peer().send(kAck);
        press(c.handlers, c.window, "Timer2");
        c.link.unplug();
        press(c.handlers, c.window, "Timer2");
    } else if (which == "polling") {
        c.console.state.memoryFull = 1;
        press(c.handlers, c.window, "Timer1");
        c.link.unplug();
        press(c.handlers, c.window, "Timer1");
    } else {
        c.link.peer().send(kAck);
        press(c.handlers, c.window, "Button3");
        c.link.unplug();
    }
    const double before = processCpuSeconds();
    const auto started = WallClock::now();
    runEvents(kAfterLossMs);
    const double cpu = processCpuSeconds() - before;
    const double wall = std::chrono::duration<double>(WallClock::now() - started).count();
    if (c.console.state.portOpen != 0)
        std::fprintf(stderr, "%s: the loss was not noticed\n", state);
    return kPercent * cpu / wall;
}

void reopenTimes()
{
    LinkedConsole c;
    printReturnTimes("return_reopen", "return", "not reopened", [&c] {
        c.link.unplug();
        for (int waited = 0; c.console.state.portOpen != 0 && waited < kNoticeTimeoutMs;
             waited += 10)
            runEvents(10);
        return msUntilOpen(c);
    });
}

void missingAtOpenTimes()
{
    printReturnTimes("missing_open", "missing device", "not opened when it came", [] {
        LinkedConsole c(false);
        runEvents(kAfterLossMs / kReturns);
        return msUntilOpen(c);
    });
}

void talkMemory()
{
    bench::ConsoleOnPty c;
    qint64 dropped = 0;
    QObject::connect(&c.console, &Console::overrun, [&dropped](qint64 n) { dropped += n; });

    std::atomic<bool> talking = true;
    std::atomic<std::size_t> sent = 0;
    std::thread talk([&] {
        const std::string chunk(kTalkChunk, 'T');
        while (talking) {
            sent += c.peer.sendSome(chunk);
            std::this_thread::sleep_for(kTalkPace);
        }
    });
    // The queue fills first; from then on nothing may grow.
    runEvents(1000);
    const long before = residentKib();
    runEvents(kTalkSeconds * 1000);
    const long after = residentKib();
    talking = false;
    talk.join();
    runEvents(1500);
    std::printf("talk_seconds: %d\n", kTalkSeconds);
    std::printf("talk_bytes_sent: %zu\n", sent.load());
    std::printf("talk_bytes_dropped: %lld\n", static_cast<long long>(dropped));
    std::printf("talk_queue_bytes: %zu\n", c.device.queuedBytes());
    std::printf("talk_rss_before_kib: %ld\n", before);
    std::printf("talk_rss_growth_kib: %ld\n", after - before);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    for (const char *state : {"wait", "continuous", "polling", "idle"})
        std::printf("loss_%s_cpu_percent_of_core: %.3f\n", state, cpuPercentAfterLoss(state));
    reopenTimes();
    missingAtOpenTimes();
    talkMemory();
    return 0;
}
