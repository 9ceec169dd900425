// SPDX-License-Identifier: GPL-3.0-or-later
// A clock that moves only when told.
#pragma once

#include "clock.h"

namespace drova::test {

// A clock that moves only when told; the scripted device moves it while "waiting".
class FakeClock final : public Clock
{
public:
    int64_t milliseconds() override { return now; }
    void advance(int64_t ms) { now += ms; }

    int64_t now = 0;
};

} // namespace drova::test
