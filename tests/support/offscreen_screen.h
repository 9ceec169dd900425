// SPDX-License-Identifier: GPL-3.0-or-later
// The screen that the maximised window fills where the console is tried offscreen.
#pragma once

#include <QSize>

namespace drova::test {

// The screen that the maximised window fills where the console is tried: as wide as the
// narrowest common desktop, wider than the window's design. Qt's offscreen platform has an
// 800 x 600 screen unless told otherwise.
inline constexpr QSize kDesktopScreen(1280, 1024);

// Before the application object exists: gives the offscreen platform a screen of `size`, so
// that a window maximises as on a desktop. Other platforms are left as they are.
void useOffscreenScreen(QSize size = kDesktopScreen);

} // namespace drova::test
