// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's end of a pseudo-terminal: the console opens path() like a serial port.
#pragma once

#include <string>

namespace drova::test {

// The controller's end of a pseudo-terminal: the console opens path() like a serial port.
class PtyPeer
{
public:
    PtyPeer();
    ~PtyPeer();

    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool isValid() const { return m_master >= 0; }
    const std::string &path() const { return m_path; }
    int masterFd() const { return m_master; }

    void send(const std::string &bytes);
    // Writes what the line takes now, without waiting; returns how many bytes that was.
    std::size_t sendSome(const std::string &bytes);
    // Everything that arrives within `timeoutMs`, returning as soon as `expectedBytes` came.
    std::string receive(std::size_t expectedBytes, int timeoutMs);
    // What has arrived by now, without waiting.
    std::string drain();
    // The device vanishes: the controller's end is closed.
    void hangUp();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

} // namespace drova::test
