// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a simulated controller on a pseudo-terminal, from a thread of its own.
#include "pty_server.h"

#include "descriptors.h"

#include <cstring>
#include <poll.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

namespace drova {

namespace {

// Room for the device name that openpty writes back.
constexpr std::size_t kPathRoom = 128;
// One read of the inotify descriptor takes as many whole events as fit here; the loop in
// acceptClient reads again until nothing is left.
constexpr std::size_t kEventRoom = 256;

// lstat looks at the path itself, not at what it points to, so a link to a missing device still
// counts; a path that does not exist gives false.
bool isSymbolicLink(const std::string &path)
{
    struct stat status
    {
    };
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

PtyServer::PtyServer(SimulatorOptions options)
    : LineServer(std::move(options))
{}

PtyServer::~PtyServer()
{
    // Serving is stopped before the inotify descriptor is closed; that descriptor outlives each
    // line, because openLine reuses it.
    stop();
    if (m_openWatch >= 0)
        ::close(m_openWatch);
}

std::string PtyServer::address() const
{
    return options().linkPath.empty() ? devicePath() : options().linkPath;
}

bool PtyServer::openLine()
{
    const std::string &link = options().linkPath;
    // Only a symbolic link, live or dangling, may be replaced at the link path; a regular file or
    // directory there is left alone and the line is not opened.
    if (!link.empty() && ::access(link.c_str(), F_OK) == 0 && !isSymbolicLink(link)) {
        m_error = "--link: " + link + " exists and is not a symbolic link";
        return false;
    }
    // The raw settings go in with openpty, so the device passes bytes unchanged from its first
    // open.
    termios raw{};
    ::cfmakeraw(&raw);
    char name[kPathRoom] = {};
    int slave = -1;
    if (::openpty(&m_master, &slave, name, &raw, nullptr) != 0) {
        m_error = systemError("no pseudo-terminal");
        m_master = -1;
        return false;
    }
    // The device keeps its raw settings without a holder.
    ::close(slave);
    // On failure closeLine closes the master and resets it to -1.
    if (!setServerFlags(m_master)) {
        m_error = systemError("pseudo-terminal set-up");
        closeLine();
        return false;
    }
    {
        // Under the mutex because devicePath() is read from other threads.
        const std::lock_guard lock(m_mutex);
        m_path = name;
    }
#if defined(__linux__)
    // The inotify instance is made once; the previous device's watch is removed before the new
    // device is watched, so events tell of the current device only.
    if (m_openWatch < 0)
        m_openWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_openWatch >= 0) {
        if (m_watchedDevice >= 0)
            ::inotify_rm_watch(m_openWatch, m_watchedDevice);
        m_watchedDevice = ::inotify_add_watch(m_openWatch, name, IN_OPEN | IN_CLOSE);
    }
#endif
    // Comes after m_path is set, since publishLink reads devicePath().
    if (!publishLink()) {
        closeLine();
        return false;
    }
    return true;
}

bool PtyServer::publishLink()
{
    const std::string &link = options().linkPath;
    if (link.empty())
        return true;
    // Made beside the link and renamed over it, so that the link is never missing or half made
    // while it is re-pointed.
    const std::string fresh = link + ".new" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    // rename replaces an existing link in one step.
    if (::symlink(devicePath().c_str(), fresh.c_str()) != 0
        || ::rename(fresh.c_str(), link.c_str()) != 0) {
        m_error = systemError("--link: " + link);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

void PtyServer::closeLine()
{
    const std::string &link = options().linkPath;
    // Removed only while it is still a symbolic link, so a file put there meanwhile survives.
    if (!link.empty() && isSymbolicLink(link))
        ::unlink(link.c_str());
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool PtyServer::isConnected() const
{
    if (m_master < 0)
        return false;
    // A zero timeout makes this a check that does not block; the master reports POLLHUP while no
    // process holds the device open, and a failed poll also counts as not connected.
    pollfd fd{m_master, 0, 0};
    return ::poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
}

std::optional<std::string> PtyServer::acceptClient()
{
    // Set only when, among the events read in this call, an open follows a close.
    m_cameBack = false;
#if defined(__linux__)
    bool closed = false;
    alignas(inotify_event) char events[kEventRoom];
    ssize_t count = 0;
    while ((count = ::read(m_openWatch, events, sizeof events)) > 0) {
        // Each event is its header plus `len` name bytes; the header is copied out so that it is
        // read aligned.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= count;) {
            inotify_event event;
            std::memcpy(&event, events + at, sizeof event);
            if ((event.mask & IN_CLOSE) != 0)
                closed = true;
            else if ((event.mask & IN_OPEN) != 0 && closed)
                m_cameBack = true;
            at += ssize_t(sizeof event + event.len);
        }
    }
#endif
    // No client is handed back; what this call finds out is only m_cameBack.
    return std::nullopt;
}

std::string PtyServer::devicePath() const
{
    const std::lock_guard lock(m_mutex);
    return m_path;
}

} // namespace drova
