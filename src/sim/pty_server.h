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
// opens the device path like a serial port. With SimulatorOptions::linkPath the device is
// also published under that symbolic link, which follows the device when the line drops and
// comes back.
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
    // Receives what the operator should hear of even without the log, on the server's thread:
    // the line dropped and back, a frame the replay log does not hold. Set it before start().
    void setNotices(LogSink notices) { m_notices = std::move(notices); }

    // Opens a pseudo-terminal and starts serving. Returns the path to open (the link when one
    // was asked for, else the device), or an empty string when no pseudo-terminal could be had
    // (errorString() says why). Each start begins with a controller fresh from power-on.
    std::string start();
    // Ends serving, closes the pseudo-terminal and removes the link; returns once the thread
    // has ended.
    void stop();

    // Switches a fault while serving, from any thread: one line as fault_switches.h lists,
    // such as "silent 2000" or "refuse on". Returns an empty string when the switch was taken,
    // else one line that says what is wrong. Switches given before start() act at the start.
    std::string command(std::string_view line);

    bool isRunning() const { return m_thread.joinable(); }
    // The pseudo-terminal served now; it changes when the line comes back after a drop.
    std::string devicePath() const;
    const std::string &errorString() const { return m_error; }

private:
    void serve();
    void wake();
    std::vector<FaultSwitch> takeSwitches();
    // Opens a new pseudo-terminal and publishes it; false with m_error set when it fails. Its
    // device is not held open here: the master's hang-up says when no console holds it.
    bool openLine();
    // Whether a console holds the device open.
    bool isHeld() const;
    void drainOpenWatch();
    void closeLine();
    bool publishLink();
    void closeDescriptors();

    SimulatorOptions m_options;
    LogSink m_log;
    LogSink m_notices;
    std::string m_path;
    std::string m_error;
    int m_master = -1;
    // Tells when the device is opened (inotify where there is one), so that a line that
    // nobody holds open is not polled; -1 elsewhere, where it is looked at now and then.
    int m_openWatch = -1;
    int m_watchedDevice = -1;
    // stop() and command() write to it to wake the server's poll.
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    // Guards the switches and the device path.
    mutable std::mutex m_mutex;
    std::vector<FaultSwitch> m_switches;
};

// The bytes as a log shows them: printable ASCII as is, except `"` and `\` escaped with a
// backslash as in the console's log; "<CR>" and "<EOF>" for the terminators, "<xx>" in hex
// for any other byte.
std::string printableBytes(std::string_view bytes);

} // namespace drova
