// SPDX-License-Identifier: GPL-3.0-or-later
// Where "Verlauf" opens beside the main window, by the screen's and the windows' rectangles.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace drova {

// All in global coordinates; `frame` is the window system's frame around a window.
struct TrafficPlacement
{
    // The screen's available area.
    QRect screen;
    // The main window's frame, its controls and its status bar.
    QRect mainWindow;
    QRect controls;
    QRect statusBar;
    QMargins frame;
    // The least "Verlauf" can be used at, and the size that shows what it must: its list rows,
    // its statistics whole and its chart's labels.
    QSize minimum;
    QSize wanted;
};

// Where "Verlauf" opens (its client area), never off the screen and never over the main window's
// status bar. Beside or below the main window where the screen has room for the wanted size
// there, or else for the least size; then beside or below the main window's controls where it has
// room for the wanted height; and where the main window leaves no such room (maximised on a small
// screen), over the main window's lower right at the wanted size, above its status bar, so that
// its controls at the upper left stay in sight.
QRect trafficGeometry(const TrafficPlacement &placement);

} // namespace drova
