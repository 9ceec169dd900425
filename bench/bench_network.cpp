// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of a controller on the network, in one run: the status exchange's round trip through
// ser2net on the loopback against the same directly on a pseudo-terminal (the simulator's line
// pace off), and the acknowledgment-paced stream's rate at 19200 baud through ser2net.
#include "continuous_mode.h"
#include "percentiles.h"
#include "pty_server.h"
#include "ser2net.h"
#include "simulator_console.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace drova;
using namespace drova::test;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr int kWarmUp = 50;
constexpr int kExchanges = 1000;
constexpr int kStreamVectors = 1000;
constexpr int kStallLimitMs = 10000;
constexpr int kStreamMemory = 99;
constexpr int kStreamRate = 1000;
constexpr double kMillisecondsPerSecond = 1000.0;
const std::string kStatusReply = "@X000000\r";

// Directly on the pseudo-terminal; through ser2net configured as docs/network.md says; through
// ser2net with Nagle's algorithm on; through ser2net with its own defaults (Nagle on, and a wait
// of two characters before sending).
enum class Route { Direct, Rfc2217, Raw, Rfc2217Nagle, Rfc2217ServerDefaults };

// The simulator on a pseudo-terminal, reached directly or through ser2net in front of it.
struct Line
{
    PtyServer server;
    std::unique_ptr<Ser2net> ser2net;

    explicit Line(SimulatorOptions options)
        : server(std::move(options))
    {}

    // Where the console opens the line; empty (and why on stderr) when it cannot be had.
    std::string start(Route route)
    {
        const std::string path = server.start();
        if (path.empty()) {
            std::fprintf(stderr, "simulator: %s\n", server.errorString().c_str());
            return {};
        }
        if (route == Route::Direct)
            return path;
        Ser2net::Settings settings;
        settings.noDelay = route != Route::Rfc2217Nagle && route != Route::Rfc2217ServerDefaults;
        settings.charDelay = route == Route::Rfc2217ServerDefaults;
        ser2net = std::make_unique<Ser2net>(
            path, route == Route::Raw ? Ser2net::Kind::Raw : Ser2net::Kind::Rfc2217, settings);
        if (!ser2net->start()) {
            std::fprintf(stderr, "ser2net: %s\n", ser2net->error().c_str());
            return {};
        }
        return ser2net->url();
    }
};

bool roundTrips(const char *label, Route route)
{
    SimulatorOptions options;
    options.lineRateBaud = 0;
    Line line(options);
    const std::string path = line.start(route);
    bench::SimulatorConsole simulated;
    if (path.empty() || !simulated.open(path))
        return false;
    Console &console = simulated.console;
    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + kExchanges; ++i) {
        const auto sent = WallClock::now();
        console.SendCommand("@X", Terminator::Cr);
        console.CollectReply();
        const double ms
            = std::chrono::duration<double, std::milli>(WallClock::now() - sent).count();
        if (console.buffers.commandBuffer.view() != kStatusReply) {
            std::fprintf(stderr, "%s: exchange %d: no status reply\n", label, i);
            return false;
        }
        if (i >= kWarmUp)
            samples.push_back(ms);
    }
    bench::printPercentiles(label, std::move(samples));
    return true;
}

bool pacedStream(const char *label, Route route)
{
    SimulatorOptions options;
    options.memoryEntries = kStreamMemory;
    options.vectorsPerSecond = kStreamRate;
    Line line(options);
    std::atomic<int> received{0};
    line.server.setLog([&](const std::string &logged) {
        if (logged.find(" rx \"L1") != std::string::npos)
            ++received;
    });
    const std::string path = line.start(route);
    bench::SimulatorConsole simulated;
    if (path.empty() || !simulated.open(path))
        return false;
    CommandHandlers handlers(simulated.console);
    ContinuousStream stream(simulated.console, handlers, [](int ms) { QThread::msleep(ms); });
    const ContinuousTally tally
        = stream.run(kStreamVectors,
                     startValues(continuousAxesInputs(), simulated.console.state),
                     ContinuousPace::onAcknowledgment(),
                     kStallLimitMs);
    line.server.stop();
    if (tally.sent != kStreamVectors || tally.acknowledged != kStreamVectors
        || received != kStreamVectors) {
        std::fprintf(stderr,
                     "%s: %d sent, %d acknowledged, %d received of %d\n",
                     label,
                     tally.sent,
                     tally.acknowledged,
                     received.load(),
                     kStreamVectors);
        return false;
    }
    const double seconds = double(tally.elapsedMs) / kMillisecondsPerSecond;
    std::printf("%s_vectors_per_second: %.1f\n", label, tally.sent / seconds);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (Ser2net::program().isEmpty()) {
        std::fprintf(stderr, "ser2net is not installed\n");
        return 1;
    }
    const bool sound
        = roundTrips("network_rtt_pty", Route::Direct)
          && roundTrips("network_rtt_rfc2217", Route::Rfc2217)
          && roundTrips("network_rtt_raw", Route::Raw)
          && roundTrips("network_rtt_rfc2217_defaults", Route::Rfc2217ServerDefaults)
          && pacedStream("network_stream_pty", Route::Direct)
          && pacedStream("network_stream_rfc2217", Route::Rfc2217)
          && pacedStream("network_stream_rfc2217_nagle", Route::Rfc2217Nagle)
          && pacedStream("network_stream_rfc2217_defaults", Route::Rfc2217ServerDefaults);
    return sound ? 0 : 1;
}
