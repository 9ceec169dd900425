// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's end of a pseudo-terminal: the console opens path() like a serial port.
#include "pty_peer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace drova::test {

namespace {
constexpr std::size_t kReadChunk = 256;
constexpr std::size_t kPathRoom = 128;
} // namespace

PtyPeer::PtyPeer()
{
    termios raw{};
    ::cfmakeraw(&raw);
    char name[kPathRoom] = {};
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_path = name;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // A program the test starts must not hold the line's ends: a hang-up would not reach it.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    // The slave is kept open so that the line stays up while the console closes and reopens it.
}

PtyPeer::~PtyPeer()
{
    hangUp();
}

void PtyPeer::send(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd pfd{m_master, POLLOUT, 0};
            ::poll(&pfd, 1, 10);
        }
    }
}

std::size_t PtyPeer::sendSome(const std::string &bytes)
{
    const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string PtyPeer::receive(std::size_t expectedBytes, int timeoutMs)
{
    using namespace std::chrono;
    std::string got;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    while (got.size() < expectedBytes) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{m_master, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        got += drain();
    }
    return got;
}

std::string PtyPeer::drain()
{
    std::string got;
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n <= 0)
            break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

void PtyPeer::hangUp()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

} // namespace drova::test
