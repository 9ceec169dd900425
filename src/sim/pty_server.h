#pragma once

#include "fault_switches.h"
#include "simulator_options.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drova {

// Serves a simulated controller on a pseudo-terminal, from a thread of its own: the console
// opens the device path like a serial port.
class PtyServer
{
public:
    explicit PtyServer(SimulatorOptions options = {});
    ~PtyServer();

    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    // Receives one timestamped line per frame received and per answer sent, on the server's
    // thread. Set it before start().
    using LogSink = std::function<void(const std::string &line)>;
    void setLog(LogSink log) { m_log = std::move(log); }

    // Opens a pseudo-terminal and starts serving. Returns its device path, or an empty string
    // when no pseudo-terminal could be had (errorString() says why). Each start begins with a
    // controller fresh from power-on.
    std::string start();
    // Ends serving and closes the pseudo-terminal; returns once the thread has ended.
    void stop();

    // Switches a fault while serving, from any thread: one line as fault_switches.h lists,
    // such as "silent 2000" or "refuse on". Returns an empty string when the switch was taken,
    // else one line that says what is wrong. Switches given before start() act at the start.
    std::string command(std::string_view line);

    bool isRunning() const { return m_thread.joinable(); }
    const std::string &devicePath() const { return m_path; }
    const std::string &errorString() const { return m_error; }

private:
    void serve();
    void wake();
    std::vector<FaultSwitch> takeSwitches();
    void closeDescriptors();

    SimulatorOptions m_options;
    LogSink m_log;
    std::string m_path;
    std::string m_error;
    int m_master = -1;
    // Held open, so that the line stays up while the console closes and reopens it.
    int m_slave = -1;
    // stop() writes to it to wake the server's poll.
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    std::mutex m_switchMutex;
    std::vector<FaultSwitch> m_switches;
};

// The bytes as a log shows them: printable ASCII as is, "<CR>" and "<EOF>" for the
// terminators, "<xx>" in hex for any other byte.
std::string printableBytes(std::string_view bytes);
// The present moment in ISO 8601, UTC, with milliseconds.
std::string logTimestamp();

} // namespace drova
