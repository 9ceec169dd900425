#include "pty_server.h"

#include "descriptors.h"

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

constexpr std::size_t kPathRoom = 128;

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
    stop();
}

std::string PtyServer::address() const
{
    return options().linkPath.empty() ? devicePath() : options().linkPath;
}

bool PtyServer::openLine()
{
    const std::string &link = options().linkPath;
    if (!link.empty() && ::access(link.c_str(), F_OK) == 0 && !isSymbolicLink(link)) {
        m_error = "--link: " + link + " exists and is not a symbolic link";
        return false;
    }
    termios raw{};
    ::cfmakeraw(&raw);
    char name[kPathRoom] = {};
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_error = systemError("no pseudo-terminal");
        m_master = m_slave = -1;
        return false;
    }
    if (!setServerFlags(m_master) || !setServerFlags(m_slave)) {
        m_error = systemError("pseudo-terminal set-up");
        closeLine();
        return false;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_path = name;
    }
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
    if (!link.empty() && isSymbolicLink(link))
        ::unlink(link.c_str());
    for (int *fd : {&m_master, &m_slave}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::string PtyServer::devicePath() const
{
    const std::lock_guard lock(m_mutex);
    return m_path;
}

} // namespace drova
