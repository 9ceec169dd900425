// SPDX-License-Identifier: GPL-3.0-or-later
// A ser2net of the test's own on the loopback, configured as docs/network.md configures it.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

namespace drova::test {

// How the test's ser2net is configured: as docs/network.md configures it, unless told otherwise.
struct Ser2netSettings
{
    // ser2net's form of the line settings.
    std::string line = "19200n81";
    // ser2net's default: a wait of two characters' time before it sends what the device said.
    bool charDelay = false;
    // Nagle's algorithm off on the connection; ser2net's default leaves it on.
    bool noDelay = true;
};

// The real ser2net on the loopback, in front of a device path: a configuration of its own in a
// temporary directory, a free port, no lock files, in the foreground of this process. Stopped
// and started again it serves on the same port, as a restarted server would.
class Ser2net
{
public:
    enum class Kind { Rfc2217, Raw };

    // Where the program is; empty when it is not installed.
    static QString program();

    using Settings = Ser2netSettings;

    Ser2net(std::string devicePath, Kind kind, Settings settings = {});
    ~Ser2net();

    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    // Starts it and returns once it listens; false with error() when it does not.
    bool start();
    // Ends it as its service would (SIGTERM), or without a word (SIGKILL).
    void stop();
    void kill();

    std::string url() const;
    const std::string &error() const { return m_error; }

private:
    bool startOnce();

    QTemporaryDir m_dir;
    QProcess m_process;
    std::string m_devicePath;
    Kind m_kind;
    Settings m_settings;
    uint16_t m_port = 0;
    std::string m_error;
};

// Whether something listens on TCP port `port` of 127.0.0.1, without connecting to it (a
// connection to ser2net would open its device).
bool isListening(uint16_t port);

// A TCP port of the loopback that nothing uses now.
uint16_t freeLoopbackPort();

} // namespace drova::test
