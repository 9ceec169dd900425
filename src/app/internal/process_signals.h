// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP in the window program: they end it the way closing the window does.
#pragma once

#include "ending_signals.h"

namespace drova {

// SIGINT, SIGTERM and SIGHUP end the program the way closing the window does, and the same
// exit code: the port is closed (its lock file goes), the exchange in progress is logged, the
// log is complete. A second such signal ends the program at once.
inline constexpr int kExitOnSignal = 0;

// A signal that comes during a reply wait takes effect when the wait is over, as a click would.
class ProcessSignals final : public EndingSignals
{
    Q_OBJECT

public:
    explicit ProcessSignals(QObject *parent = nullptr);
};

} // namespace drova
