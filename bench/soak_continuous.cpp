// SPDX-License-Identifier: GPL-3.0-or-later
// Soak of the continuous vector mode on a pseudo-terminal: a controller thread acknowledges
// every vector at once, reports its memory full after every K vectors and, P ms later, empty
// again. The handlers run on the window's timers (Timer2 at 100 ms, Timer1 at 40 ms) until N
// vectors have gone out. Prints what the controller received, the count the window shows, the
// vectors that arrived while the memory was reported full (must be 0) and the achieved rate.
#include "command_handlers.h"
#include "pty_peer.h"
#include "qt_serial_device.h"
#include "recording_window.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <thread>

using namespace drova;
using namespace drova::test;
using SteadyTime = std::chrono::steady_clock;

namespace {

// The default equals the minimum; parseOptions rejects anything below 2000.
constexpr int kDefaultVectors = 2000;
constexpr int kMinimumVectors = 2000;
constexpr int kDefaultFullEvery = 100;
constexpr int kDefaultPauseMs = 500;
// The intervals of the window's two timers; Timer2 sends at most one vector per tick.
constexpr int kTimer2IntervalMs = 100;
constexpr int kTimer1IntervalMs = 40;
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kMicrosecondsPerSecond = 1e6;
// 1000 / 100 = 10 vectors per second, the best rate one vector per Timer2 tick allows; used for
// the deadline and the percentage printed.
constexpr double kCeilingPerSecond = kMillisecondsPerSecond / kTimer2IntervalMs;
// Bounds each poll so the controller loop rechecks m_stop and the empty deadline at least every 20
// ms.
constexpr int kPeerPollMs = 20;
// Time for the last acknowledgments to settle before the controller thread stops.
constexpr int kSettleMs = 300;
constexpr double kPercent = 100.0;
// The run is abandoned when it takes this many times longer than the ideal.
constexpr int kDeadlineFactor = 3;
// With the defaults the ideal run is 2000 / 10 = 200 s plus (2000 / 100) * 500 ms = 10 s, 210 s in
// all; times 3 plus this slack gives a deadline of 660000 ms.
constexpr int kDeadlineSlackMs = 30000;

// Replies the controller sends; each vector frame it reads ends in a carriage return.
const std::string kAcknowledgment = "\r";
const std::string kMemoryFullAcknowledgment = "\x03\r";
const std::string kMemoryEmptyReport = "\x02\r";

struct Options
{
    int vectors = kDefaultVectors;
    int fullEvery = kDefaultFullEvery;
    int pauseMs = kDefaultPauseMs;
};

// Seconds from `start` to now, as a fraction.
double secondsSince(SteadyTime::time_point start)
{
    return std::chrono::duration<double>(SteadyTime::now() - start).count();
}

// The controller's end: one frame per CR, each acknowledged at once.
class SoakController
{
public:
    // Keeps a reference to the peer, which must outlive the controller; the options are copied.
    SoakController(PtyPeer &peer, const Options &options)
        : m_peer(peer)
        , m_options(options)
    {}

    // From here on only the controller thread reads from and writes to the peer.
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    // The thread sees the flag within one poll, at most kPeerPollMs, then is joined.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Written only by the controller thread; main reads them after stop().
    std::atomic<int> received{0};
    std::atomic<int> receivedWhileFull{0};
    std::atomic<int> fullReports{0};
    std::atomic<int64_t> fullMicroseconds{0};

private:
    // Each pass first sends a due empty report, then waits for input, then consumes the frames
    // that came.
    void run()
    {
        while (!m_stop) {
            if (m_full && SteadyTime::now() >= m_emptyAt) {
                // Whatever arrived up to now arrived while the memory was reported full.
                takeFrames();
                m_full = false;
                // Adds this full period, from the full report to now, so 20 periods of 500 ms add
                // up to 10 s.
                fullMicroseconds += std::chrono::duration_cast<std::chrono::microseconds>(
                                        SteadyTime::now() - m_fullSince)
                                        .count();
                // Sent only after m_full is cleared, so a frame answering it is not counted as
                // received while full.
                m_peer.send(kMemoryEmptyReport);
            }
            int timeoutMs = kPeerPollMs;
            // While full, the wait is cut to the time left until m_emptyAt, clamped to 0..20 ms,
            // so the empty report goes out close to pauseMs after the full report; a deadline
            // already past gives 0.
            if (m_full) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_emptyAt - SteadyTime::now());
                timeoutMs = std::clamp(static_cast<int>(left.count()), 0, kPeerPollMs);
            }
            // takeFrames runs whether poll saw data or timed out.
            pollfd pfd{m_peer.masterFd(), POLLIN, 0};
            ::poll(&pfd, 1, timeoutMs);
            takeFrames();
        }
    }

    // Appends what the peer drained to m_pending and consumes every complete frame up to its
    // carriage return; an unfinished frame stays in m_pending for the next call.
    void takeFrames()
    {
        m_pending += m_peer.drain();
        std::size_t end;
        while ((end = m_pending.find('\r')) != std::string::npos) {
            // The frame's content is discarded; only its arrival counts.
            m_pending.erase(0, end + 1);
            ++received;
            // Frames during a full period get a plain acknowledgment and do not advance
            // m_sinceEmpty.
            if (m_full) {
                ++receivedWhileFull;
                m_peer.send(kAcknowledgment);
                continue;
            }
            // With K = 100 the 1st to 99th frames after an empty report get a plain acknowledgment
            // and the 100th gets the memory-full reply instead, restarting the count at 0; with K
            // = 1 every frame outside a full period triggers it.
            if (++m_sinceEmpty < m_options.fullEvery) {
                m_peer.send(kAcknowledgment);
                continue;
            }
            m_sinceEmpty = 0;
            m_full = true;
            m_fullSince = SteadyTime::now();
            // With a pause of 0 the empty report goes out on the next pass of run().
            m_emptyAt = m_fullSince + std::chrono::milliseconds(m_options.pauseMs);
            ++fullReports;
            m_peer.send(kMemoryFullAcknowledgment);
        }
    }

    PtyPeer &m_peer;
    const Options m_options;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_pending;
    bool m_full = false;
    int m_sinceEmpty = 0;
    SteadyTime::time_point m_fullSince;
    SteadyTime::time_point m_emptyAt;
};

// Reads all three values before judging them and prints one message for any failure; false makes
// main exit with 2.
bool parseOptions(const QCoreApplication &app, Options &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Soak of the continuous vector mode on a pseudo-terminal.");
    parser.addHelpOption();
    const QCommandLineOption vectors({"n", "vectors"},
                                     "Vectors to send (at least 2000).",
                                     "N",
                                     QString::number(kDefaultVectors));
    const QCommandLineOption fullEvery({"k", "full-every"},
                                       "The controller reports its memory full after every K "
                                       "vectors.",
                                       "K",
                                       QString::number(kDefaultFullEvery));
    const QCommandLineOption pause({"p", "pause-ms"},
                                   "Milliseconds until the controller reports its memory empty.",
                                   "P",
                                   QString::number(kDefaultPauseMs));
    parser.addOptions({vectors, fullEvery, pause});
    parser.process(app);

    // ok is overwritten by each toInt; allOk keeps any earlier failure.
    bool ok = true;
    bool allOk = true;
    options.vectors = parser.value(vectors).toInt(&ok);
    allOk = allOk && ok && options.vectors >= kMinimumVectors;
    options.fullEvery = parser.value(fullEvery).toInt(&ok);
    allOk = allOk && ok && options.fullEvery > 0;
    options.pauseMs = parser.value(pause).toInt(&ok);
    allOk = allOk && ok && options.pauseMs >= 0;
    if (!allOk)
        std::fprintf(
            stderr, "N must be at least %d, K at least 1, P not negative\n", kMinimumVectors);
    return allOk;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(app, options))
        return 2;

    PtyPeer peer;
    if (!peer.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    QtSerialDevice device;
    SteadyClock clock;
    RecordingWindow window;
    Console console(window, device, clock);
    console.setDevicePath(1, peer.path());
    console.OpenPort();
    // portOpen is 1 only when the port opened; anything else ends the run with exit code 1.
    if (console.state.portOpen != 1) {
        std::fprintf(stderr, "cannot open %s\n", peer.path().c_str());
        return 1;
    }
    console.PurgePort();
    CommandHandlers handlers(console);

    // The controller starts before the first vector, so it is already reading when Button20
    // switches the mode on.
    SoakController controller(peer, options);
    controller.start();

    // Both timers run from the window's creation; Button20 switches Timer2 on and off.
    QTimer timer1;
    QTimer timer2;
    // Precise timers keep the ticks close to the intervals that set the ceiling.
    timer1.setInterval(kTimer1IntervalMs);
    timer2.setInterval(kTimer2IntervalMs);
    timer1.setTimerType(Qt::PreciseTimer);
    timer2.setTimerType(Qt::PreciseTimer);
    // The handlers only record Timer2's state in the window; this starts or stops the real QTimer
    // to match and must follow each Button20 press.
    const auto followTimer2 = [&] {
        const bool enabled = window.timers[Timer::Continuous];
        if (enabled && !timer2.isActive())
            timer2.start();
        else if (!enabled && timer2.isActive())
            timer2.stop();
    };
    QObject::connect(&timer1, &QTimer::timeout, &app, [&] { press(handlers, window, "Timer1"); });
    QObject::connect(&timer2, &QTimer::timeout, &app, [&] {
        press(handlers, window, "Timer2");
        // Once N vectors are counted, Button20 switches the mode off, Timer2 stops through
        // followTimer2, and the loop quits kSettleMs later so the last acknowledgments reach the
        // console.
        if (console.state.vectorCount >= options.vectors) {
            press(handlers, window, "Button20");
            followTimer2();
            QTimer::singleShot(kSettleMs, &app, &QCoreApplication::quit);
        }
    });
    timer1.start();
    timer2.start();

    // N vectors at the ceiling plus one pause per full report, N / K in integer division; 210 s
    // with the defaults.
    const double idealSeconds
        = options.vectors / kCeilingPerSecond
          + double(options.vectors / options.fullEvery) * options.pauseMs / kMillisecondsPerSecond;
    bool timedOut = false;
    // On expiry the loop quits at once and the run is marked as timed out.
    QTimer::singleShot(static_cast<int>(idealSeconds * kMillisecondsPerSecond * kDeadlineFactor)
                           + kDeadlineSlackMs,
                       &app,
                       [&] {
                           timedOut = true;
                           app.quit();
                       });

    const auto started = SteadyTime::now();
    press(handlers, window, "Button20");
    followTimer2();
    app.exec();
    // A normal end includes the settle delay, which is taken off; a timeout quits without it, so
    // nothing is subtracted.
    const double elapsed
        = secondsSince(started) - (timedOut ? 0.0 : kSettleMs / kMillisecondsPerSecond);
    timer1.stop();
    timer2.stop();
    // The timers stop before the controller thread is joined, so nothing more is sent while it
    // stops.
    controller.stop();

    const int received = controller.received;
    const std::string panel9 = window.captions[Caption::VectorCount];
    const int whileFull = controller.receivedWhileFull;
    const double fullSeconds = controller.fullMicroseconds / kMicrosecondsPerSecond;
    // Counts what the controller actually received, not what the console counted.
    const double rate = received / elapsed;
    // The shortest run: one vector per tick, plus the time the memory was reported full.
    const double idealElapsed = received / kCeilingPerSecond + fullSeconds;

    std::printf("vectors asked for:                   %d (memory full after every %d, empty "
                "after %d ms)\n",
                options.vectors,
                options.fullEvery,
                options.pauseMs);
    std::printf("vectors received by the controller:  %d\n", received);
    std::printf("count in Panel9:                     %s\n", panel9.c_str());
    std::printf("status panel 9 (sending ticks):      %s\n",
                window.panels[StatusPanel::ContinuousTicks].c_str());
    std::printf("received while memory full reported: %d (must be 0)\n", whileFull);
    std::printf("memory-full reports:                 %d, %.2f s in all\n",
                int(controller.fullReports),
                fullSeconds);
    std::printf("elapsed:                             %.2f s\n", elapsed);
    std::printf("achieved rate:                       %.2f vectors/s of a ceiling of %.0f/s "
                "(%.1f %%)\n",
                rate,
                kCeilingPerSecond,
                kPercent * rate / kCeilingPerSecond);
    std::printf("at the ceiling plus the pauses:      %.2f s\n", idealElapsed);
    if (timedOut)
        std::printf("TIMED OUT\n");

    // Holds only when the run did not time out, nothing arrived while full, the controller
    // received exactly N, and the caption reads exactly N in decimal.
    const bool consistent = !timedOut && whileFull == 0 && received == options.vectors
                            && panel9 == std::to_string(options.vectors);
    return consistent ? 0 : 1;
}
