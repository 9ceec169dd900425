// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the controller's axes may be moving, from the exchanges on the line.
#pragma once

#include "outcome.h"

#include <string_view>

namespace drova {

// The axes may move from a vector, a reference run or the end of a pause that the controller
// did not refuse, until it acknowledged a stop ("@S") or a reset ("@R"), or its status reply said
// that no axis moves and its memory is empty.
class AxesMotion
{
public:
    void take(std::string_view frame, std::string_view reply, Outcome outcome);
    bool mayMove() const { return m_mayMove; }

private:
    bool m_mayMove = false;
};

} // namespace drova
