// SPDX-License-Identifier: GPL-3.0-or-later
// The one record of the console: port, parameters sent, the flags that order the exchanges, and the
// continuous mode's counters.
#pragma once

#include "byte_buffer.h"

#include <cstddef>
#include <cstdint>

namespace drova {

// The one record of the console: port, every parameter sent to the controller, the flags that
// order the exchanges, and the counters of the continuous mode. Flags hold 0 or 1.
struct ConsoleState
{
    int32_t portNumber = 1;
    int32_t portOpen = 0;
    int32_t startSpeed = 200;
    int32_t endSpeed = 600;
    int32_t brakeAngle = 0;
    int32_t rampLength = 250;
    int32_t referenceDirection = 0;
    int32_t directionConstant = 2;
    int32_t referenceOffset = 25;
    int32_t waitTime = 0;
    int32_t signalState = 0;
    int32_t zAxisMode = 1;
    int32_t stepMode = 0;
    int32_t driveSignal = 0;
    int32_t vectorX = 400;
    int32_t vectorY = 400;
    int32_t vectorZ = 400;
    int32_t vectorMode = 0;
    int32_t continuousMode = 0;
    int32_t memoryFull = 0;
    int32_t busy = 0;
    int32_t vectorCount = 0;
    int32_t ackTimeout = 3;
    int32_t pollGuard = 0;
    int32_t continuousGuard = 0;
    int32_t pollTicks = 0;
    int32_t continuousTicks = 0;
};

// One read of the port takes at most this many bytes; the rest stays queued.
inline constexpr std::size_t kMaxReadBytes = 31;
// A frame is a command text and its terminator byte.
inline constexpr std::size_t kMaxCommandChars = 30;
inline constexpr std::size_t kMaxFrameBytes = kMaxCommandChars + 1;
// A gathered reply keeps at most this many bytes; a wait that reaches it ends as on a CR.
inline constexpr std::size_t kMaxReplyBytes = 255;
// A query appends the two letters "CR" to a reply that ended on the byte 0x0D.
inline constexpr std::size_t kCrLabelChars = 2;
// Longest echo label ("EOF").
inline constexpr std::size_t kMaxEchoLabelChars = 3;
// Each received byte renders as at most two characters ("CR" for 0x0D).
inline constexpr std::size_t kMaxRenderedCharsPerByte = 2;
// Six status characters joined by five " - ".
inline constexpr std::size_t kStatusTextChars = 29;

struct ConsoleBuffers
{
    ByteBuffer<kMaxReadBytes> rxBuffer;
    ByteBuffer<kMaxFrameBytes> txBuffer;
    ByteBuffer<kMaxReplyBytes + kCrLabelChars> commandBuffer;
    ByteBuffer<kStatusTextChars> statusText;
    ByteBuffer<kMaxReplyBytes * kMaxRenderedCharsPerByte> displayText;
};

static_assert(decltype(ConsoleBuffers::displayText)::capacity
                  >= kMaxFrameBytes + kMaxEchoLabelChars,
              "the echo of every frame fits whole");

} // namespace drova
