// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a simulated controller from a thread of its own on a line that a subclass provides.
#pragma once

#include "fault_switches.h"
#include "simulator_options.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace drova {

// Serves a simulated controller from a thread of its own on a line that a subclass provides (a
// pseudo-terminal, a network connection): the controller's pace, its faults, the line's drops
// and the log are the same on every kind of line. A subclass's destructor calls stop().
class LineServer
{
public:
    explicit LineServer(SimulatorOptions options);
    virtual ~LineServer();

    LineServer(const LineServer &) = delete;
    LineServer &operator=(const LineServer &) = delete;

    // Receives one timestamped line per frame received and per answer sent, on the server's
    // thread. Set it before start().
    using LogSink = std::function<void(const std::string &line)>;
    void setLog(LogSink log) { m_log = std::move(log); }
    // Receives what the operator should hear of even without the log, on the server's thread:
    // the line dropped and back, a frame the replay log does not hold. Set it before start().
    void setNotices(LogSink notices) { m_notices = std::move(notices); }

    // Brings the line up and starts serving. Returns where the console reaches it, or an empty
    // string when the line cannot be had (errorString() says why). Each start begins with a
    // controller fresh from power-on.
    std::string start();
    // Ends serving and takes the line down; returns once the thread has ended.
    void stop();

    // Switches a fault while serving, from any thread: one line as fault_switches.h lists,
    // such as "silent 2000" or "refuse on". Returns an empty string when the switch was taken,
    // else one line that says what is wrong. Switches given before start() act at the start.
    std::string command(std::string_view line);

    bool isRunning() const { return m_thread.joinable(); }
    const std::string &errorString() const { return m_error; }

protected:
    // Brings the line up; false with m_error set when it cannot.
    virtual bool openLine() = 0;
    virtual void closeLine() = 0;
    // Where the console reaches the line now; any thread may ask.
    virtual std::string address() const = 0;
    // What serves the line now, as the notice of its return names it.
    virtual std::string servedOn() const { return address(); }
    // The descriptor the controller's bytes come in and go out on; -1 while there is none.
    virtual int dataDescriptor() const = 0;
    // Whether a console is connected now: the line is polled for its bytes only then.
    virtual bool isConnected() const = 0;
    // A descriptor that announces a connection, or -1; acceptClient() takes what it announced
    // and returns what the line says to a new client first, or nullopt when there is none.
    virtual int listenDescriptor() const { return -1; }
    virtual std::optional<std::string> acceptClient() { return std::nullopt; }
    // Whether what acceptClient() took last says that the console left and came back, too
    // quickly for the line's own hang-up to be seen.
    virtual bool clientCameBack() const { return false; }
    // Without a descriptor that announces connections, isConnected() is asked now and then.
    virtual bool announcesConnections() const { return listenDescriptor() >= 0; }
    // The connected console went away (it closed the device, the client left).
    virtual void clientGone() {}
    // Writes to the data descriptor; -1 with errno as write() does.
    virtual ssize_t sendOnLine(const char *data, std::size_t size);
    // The bytes that carry `data` on the line.
    virtual std::string encode(std::string_view data) const { return std::string(data); }
    // The controller's bytes among `received`; what the line itself answers goes to `answers`.
    virtual std::string decode(std::string_view received, std::string &answers)
    {
        static_cast<void>(answers);
        return std::string(received);
    }
    // Why nothing reaches the console while dataDescriptor() is -1.
    virtual std::string_view nobodyThere() const { return "the line is down"; }

    void log(const std::string &line) const;
    void notice(const std::string &text) const;
    const SimulatorOptions &options() const { return m_options; }

    std::string m_error;
    // Guards what address() reads.
    mutable std::mutex m_mutex;

private:
    void serve();
    void wake();
    std::vector<FaultSwitch> takeSwitches();
    void closeDescriptors();

    SimulatorOptions m_options;
    LogSink m_log;
    LogSink m_notices;
    // stop() and command() write to it to wake the server's poll.
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    std::mutex m_switchMutex;
    std::vector<FaultSwitch> m_switches;
};

// The bytes as a log shows them: printable ASCII as is, except `"` and `\` escaped with a
// backslash as in the console's log; "<CR>" and "<EOF>" for the terminators, "<xx>" in hex
// for any other byte.
std::string printableBytes(std::string_view bytes);

} // namespace drova
