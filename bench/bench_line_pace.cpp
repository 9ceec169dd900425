// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the simulator's line pace: the time from writing a 21-byte vector frame to the end
// of its 3-byte acknowledgment, on the simulator's pseudo-terminal, against the time the 24
// bytes take on the wire (10 bits a byte). A plain poll/read loop stands for the console, so
// that the figure is the simulator's own. Prints one "name: value" line per figure.
//
// bench_line_pace [BAUD [EXCHANGES]]; BAUD 0 measures the simulator without pace.
#include "percentiles.h"
#include "pty_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace drova;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr int kDefaultExchanges = 200;
constexpr int kReplyTimeoutMs = 3000;
constexpr double kMicrosecondsPerMillisecond = 1000.0;
const std::string kVector = "L1,x4000,y4000,z4000\r";
constexpr std::size_t kAcknowledgmentBytes = 3;

// Writes the frame and reads until the reply's CR; the time it took in ms, or -1.
double exchangeMs(int fd)
{
    const auto start = WallClock::now();
    if (::write(fd, kVector.data(), kVector.size()) != ssize_t(kVector.size()))
        return -1;
    std::string reply;
    while (reply.find('\r') == std::string::npos) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, kReplyTimeoutMs) <= 0)
            return -1;
        char chunk[64];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0)
            return -1;
        reply.append(chunk, static_cast<std::size_t>(count));
    }
    const auto took
        = std::chrono::duration_cast<std::chrono::microseconds>(WallClock::now() - start);
    return double(took.count()) / kMicrosecondsPerMillisecond;
}

} // namespace

int main(int argc, char **argv)
{
    const int baud = argc > 1 ? std::atoi(argv[1]) : kDefaultLineRateBaud;
    const int exchanges = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultExchanges;

    SimulatorOptions options;
    options.lineRateBaud = baud;
    // The memory never fills: every vector is acknowledged with a plain OK.
    options.memoryEntries = kMaxMemoryEntries;
    options.vectorsPerSecond = kMaxVectorsPerSecond;
    PtyServer server(options);
    const std::string path = server.start();
    if (path.empty()) {
        std::fprintf(stderr, "simulator: %s\n", server.errorString().c_str());
        return 1;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 1;
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);

    std::vector<double> samples;
    for (int i = 0; i < exchanges; ++i) {
        const double ms = exchangeMs(fd);
        if (ms < 0) {
            std::fprintf(stderr, "exchange %d got no acknowledgment\n", i);
            return 1;
        }
        samples.push_back(ms);
    }
    ::close(fd);
    std::sort(samples.begin(), samples.end());
    const double computedMs = baud > 0 ? double(kVector.size() + kAcknowledgmentBytes)
                                             * kBitsPerByte * kMicrosecondsPerMillisecond / baud
                                       : 0.0;
    std::printf("line_pace_baud: %d\n", baud);
    std::printf("line_pace_computed_ms: %.3f\n", computedMs);
    bench::printPercentiles("line_pace", samples);
    std::printf("line_pace_min_ms: %.3f\n", samples.front());
    return 0;
}
