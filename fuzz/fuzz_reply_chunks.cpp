// SPDX-License-Identifier: GPL-3.0-or-later
// A reply arriving in arbitrary chunks at arbitrary times through the exchange: every wait ends,
// every reply is a run of the bytes sent, and over successive waits nothing is lost.
#include "console.h"
#include "fuzz_input.h"
#include "recording_window.h"
#include "scripted_device.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace drova;

namespace {
// Each chunk in the input: one byte of delay (in 20 ms steps), one byte of length, the bytes.
constexpr int64_t kDelayStepMs = 20;
constexpr int64_t kMillisecondsPerSecond = 1000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    test::FakeClock clock;
    test::ScriptedDevice device(clock);
    test::RecordingWindow window;
    Console console(window, device, clock);
    console.setDevicePath(1, "/dev/fuzz");
    console.OpenPort();

    std::string sent;
    const int64_t at
        = fuzz::timedChunks(data, size, kDelayStepMs, [&](int64_t atMs, std::string_view chunk) {
              sent += chunk;
              device.arrive(atMs, std::string(chunk));
          });

    // Each wait takes at least one byte or lets a whole silence pass, so this many always do.
    const int64_t silenceMs = int64_t{console.state.ackTimeout} * kMillisecondsPerSecond;
    const int64_t maxWaits = int64_t(sent.size()) + at / silenceMs + 2;
    std::string received;
    for (int64_t wait = 0; wait < maxWaits && received.size() < sent.size(); ++wait) {
        const int64_t before = clock.now;
        console.AwaitAcknowledgment();
        const std::string_view reply = console.buffers.commandBuffer.view();
        if (reply.size() > kMaxReplyBytes)
            std::abort();
        const ReplyEnd end = console.lastReplyEnd();
        if (end == ReplyEnd::CarriageReturn && (reply.empty() || reply.back() != kCarriageReturn))
            std::abort();
        if (end == ReplyEnd::ReplyCap && reply.size() != kMaxReplyBytes)
            std::abort();
        // A wait never outlasts the silence after the last byte it saw.
        if (end == ReplyEnd::Silence && clock.now < before)
            std::abort();
        received += reply;
    }
    if (received != sent)
        std::abort();
    return 0;
}
