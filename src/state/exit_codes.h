// SPDX-License-Identifier: GPL-3.0-or-later
// The exit codes of the three programs.
#pragma once

namespace drova {

// The exit codes of the three programs. drova-run tells a run whose tests failed (kExitFailure)
// from one that could not run them (kExitUsage: also a wrong command line).
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// A program that a signal ended exits as shells report one that the signal killed.
inline constexpr int kExitSignalBase = 128;

} // namespace drova
