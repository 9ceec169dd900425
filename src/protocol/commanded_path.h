// SPDX-License-Identifier: GPL-3.0-or-later
// Where the commands sent have put the three axes: the commanded path, exchange by exchange.
#pragma once

#include "outcome.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace drova {

// Follows the positions the axes were commanded to, from the frames of the exchanges and the
// answers of the position queries: a relative vector adds its steps, an absolute one sets them,
// a reference run sets its axes to 0 and a reset all of them, and a position reply says where an
// axis is. Nothing counts that the controller refused or that never went out. The axes start at 0.
class CommandedPath
{
public:
    static constexpr std::size_t kAxes = 3;
    using Positions = std::array<int64_t, kAxes>;

    // Takes one exchange; true when a position changed.
    bool take(std::string_view frame, std::string_view reply, Outcome outcome);
    const Positions &positions() const { return m_positions; }
    void clear() { m_positions = {}; }

private:
    Positions m_positions{};
};

} // namespace drova
