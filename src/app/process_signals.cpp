// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP in the window program: they end it the way closing the window does.
#include "process_signals.h"

#include <QApplication>

namespace drova {

ProcessSignals::ProcessSignals(QObject *parent)
    : EndingSignals(parent)
{
    connect(this, &EndingSignals::ending, this, [] {
        // As the close box does, for every window: a message box open at the time closes too.
        QApplication::closeAllWindows();
        QCoreApplication::exit(kExitOnSignal);
    });
}

} // namespace drova
