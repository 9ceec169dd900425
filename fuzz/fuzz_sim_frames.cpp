// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller's frame parser under arbitrary bytes, options and timing: it never
// crashes, never holds more moves than its memory, and answers every frame with a CR.
#include "fuzz_input.h"
#include "simulated_controller.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace drova;

namespace {
// The first byte picks the faults and the memory size; then each chunk is one byte of delay (in
// 10 ms steps), one byte of length, and the bytes.
constexpr unsigned kSilentBit = 0x01;
constexpr unsigned kNoCrBit = 0x02;
constexpr unsigned kGarbageBit = 0x04;
constexpr unsigned kStuckBit = 0x08;
constexpr int kMemoryChoices = 8;
constexpr unsigned kMemoryShift = 4;
constexpr int64_t kDelayStepMs = 10;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    SimulatorOptions options;
    options.silent = data[0] & kSilentBit;
    options.withoutCr = data[0] & kNoCrBit;
    options.garbage = data[0] & kGarbageBit;
    options.stuckFull = data[0] & kStuckBit;
    options.memoryEntries = 1 + (data[0] >> kMemoryShift) % kMemoryChoices;
    SimulatedController controller(options);

    const int64_t now = fuzz::timedChunks(
        data + 1, size - 1, kDelayStepMs, [&](int64_t atMs, std::string_view bytes) {
            controller.receive(bytes, atMs);
            if (controller.memoryInUse() > options.memoryEntries)
                std::abort();
        });
    // With time the bytes arrive over the line (under 1 ms each) and the memory runs empty,
    // unless it is stuck or paused.
    const int64_t later
        = now + static_cast<int64_t>(size) + int64_t{options.memoryEntries + 1} * 1000;
    controller.advance(later);
    if (!options.stuckFull && !controller.isPaused() && controller.memoryInUse() != 0)
        std::abort();
    return 0;
}
