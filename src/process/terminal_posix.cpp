// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a standard stream is a terminal, by isatty().
#include "terminal.h"

#include <unistd.h>

namespace drova {

bool isTerminal(StandardStream stream)
{
    switch (stream) {
    case StandardStream::Input:
        return isatty(STDIN_FILENO) == 1;
    case StandardStream::Output:
        return isatty(STDOUT_FILENO) == 1;
    case StandardStream::Error:
        return isatty(STDERR_FILENO) == 1;
    }
    return false;
}

} // namespace drova
