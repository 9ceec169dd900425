// SPDX-License-Identifier: GPL-3.0-or-later
// The flags of the simulator's server's descriptors: closed on exec, never blocking.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>

namespace drova {

// Closed on exec, and never blocking: the simulator's server polls all its descriptors.
inline bool setServerFlags(int fd)
{
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0
           && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

// What failed, with the system's reason from errno.
inline std::string systemError(std::string_view what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace drova
