// SPDX-License-Identifier: GPL-3.0-or-later
// One read as the console makes it, into an emptied receive buffer.
#pragma once

#include "console.h"

#include <cstddef>

namespace drova::test {

// One read as the console makes it, into an emptied receive buffer: how many bytes it took.
inline std::size_t bytesOfOneRead(Console &console)
{
    auto &rx = console.buffers.rxBuffer;
    rx.clear();
    console.ReadRxBuffer();
    return rx.size();
}

} // namespace drova::test
