// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes that carry meaning on the controller's line.
#pragma once

namespace drova {

// The bytes that carry meaning on the controller's line, for the console and the simulator
// alike.

// A command frame ends in one of the two terminators; a reply ends in a carriage return.
inline constexpr char kCarriageReturn = 0x0D;
inline constexpr char kEndOfFrame = 0x01;
// The controller reports its command memory empty again, or full.
inline constexpr char kMemoryEmptyByte = 0x02;
inline constexpr char kMemoryFullByte = 0x03;

} // namespace drova
