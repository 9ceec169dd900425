// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a scripted device with its "Verlauf", joined as the program joins them, and what
// the window's tests do to it: a timer's tick, a status panel's text.
#pragma once

#include "main_window.h"
#include "scripted_window.h"
#include "status_bar.h"
#include "traffic_window.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>

#include <memory>

namespace drova::test {

// One tick of the window's timer named so, delivered at once.
inline void tick(TForm1 &window, const char *timerName)
{
    auto *timer = window.findChild<QTimer *>(QLatin1String(timerName));
    timer->start();
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
    timer->stop();
}

inline QString statusPanel(const TForm1 &window, int panel)
{
    return window.findChild<StatusBar *>(QStringLiteral("StatusBar1"))->panelText(panel);
}

struct TrafficConsoles
{
    FakeClock clock;
    ScriptedDevice device{clock};
    std::unique_ptr<TForm1> window;
    // The window's child, as in the program.
    TrafficMonitor *traffic = nullptr;

    // `stopOnFailure`: as --continuous-stop-on-failure.
    explicit TrafficConsoles(bool stopOnFailure = false)
    {
        WindowEnvironment environment = scriptedEnvironment(device, clock);
        environment.continuousStopOnFailure = stopOnFailure;
        window = std::make_unique<TForm1>(std::move(environment));
        traffic = new TrafficMonitor(*window, clock);
        traffic->recorder().attach(window->console());
    }
};

} // namespace drova::test
