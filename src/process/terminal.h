// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the program's standard streams are a terminal that a person reads and types at.
#pragma once

namespace drova {

enum class StandardStream { Input, Output, Error };

bool isTerminal(StandardStream stream);

} // namespace drova
