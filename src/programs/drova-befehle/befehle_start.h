// SPDX-License-Identifier: GPL-3.0-or-later
// drova-befehle's start: reads the command line, then runs the window until it closes.
#pragma once

namespace drova {

// The program: reads the command line, then runs the window until it closes.
int runApplication(int argc, char **argv);

} // namespace drova
