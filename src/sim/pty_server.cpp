#include "pty_server.h"

#include "simulated_controller.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

namespace drova {

namespace {

constexpr std::size_t kReadChunk = 256;
constexpr std::size_t kPathRoom = 128;
// Answers that the console does not read pile up no further than this; the rest is dropped.
constexpr std::size_t kMaxPendingOutput = 64 * 1024;
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;
constexpr char kCr = 0x0D;
constexpr char kEof = 0x01;

bool setFlags(int fd)
{
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0
           && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

std::string systemError(std::string_view what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

std::string printableBytes(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    constexpr int kNibbleBits = 4;
    constexpr unsigned kNibbleMask = 0x0F;
    std::string text;
    for (const char byte : bytes) {
        if (byte == kCr) {
            text += "<CR>";
        } else if (byte == kEof) {
            text += "<EOF>";
        } else if (byte >= kFirstPrintable && byte <= kLastPrintable && byte != '<') {
            text += byte;
        } else {
            const auto value = static_cast<unsigned char>(byte);
            text += '<';
            text += kHex[value >> kNibbleBits];
            text += kHex[value & kNibbleMask];
            text += '>';
        }
    }
    return text;
}

std::string logTimestamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

PtyServer::PtyServer(SimulatorOptions options)
    : m_options(options)
{}

PtyServer::~PtyServer()
{
    stop();
}

std::string PtyServer::start()
{
    if (isRunning())
        return m_path;
    m_error.clear();
    m_path.clear();

    termios raw{};
    ::cfmakeraw(&raw);
    char name[kPathRoom] = {};
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_error = systemError("no pseudo-terminal");
        m_master = m_slave = -1;
        return {};
    }
    int wake[2] = {-1, -1};
    if (::pipe(wake) != 0) {
        m_error = systemError("no pipe");
        closeDescriptors();
        return {};
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    if (!setFlags(m_master) || !setFlags(m_slave) || !setFlags(m_wakeRead)
        || !setFlags(m_wakeWrite)) {
        m_error = systemError("pseudo-terminal set-up");
        closeDescriptors();
        return {};
    }

    m_path = name;
    m_thread = std::thread([this] { serve(); });
    return m_path;
}

void PtyServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    wake();
    m_thread.join();
    m_stopping = false;
    closeDescriptors();
}

std::string PtyServer::command(std::string_view line)
{
    std::string error;
    const std::optional<FaultSwitch> faultSwitch = parseFaultSwitch(line, error);
    if (!faultSwitch)
        return error;
    {
        const std::lock_guard lock(m_switchMutex);
        m_switches.push_back(*faultSwitch);
    }
    wake();
    return {};
}

void PtyServer::wake()
{
    if (m_wakeWrite < 0)
        return;
    const char byte = 1;
    // A full pipe wakes the server as well as one more byte would.
    while (::write(m_wakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }
}

std::vector<FaultSwitch> PtyServer::takeSwitches()
{
    const std::lock_guard lock(m_switchMutex);
    return std::exchange(m_switches, {});
}

void PtyServer::closeDescriptors()
{
    for (int *fd : {&m_master, &m_slave, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PtyServer::serve()
{
    using namespace std::chrono;
    const auto started = steady_clock::now();
    const auto nowMs = [started] {
        return duration_cast<milliseconds>(steady_clock::now() - started).count();
    };
    const auto log
        = [this](std::string_view direction, std::string_view bytes, std::string_view note) {
              if (!m_log)
                  return;
              std::string line = logTimestamp() + ' ' + std::string(direction) + " \""
                                 + printableBytes(bytes) + '"';
              if (!note.empty())
                  line += ' ' + std::string(note);
              m_log(line);
          };

    SimulatedController controller(m_options, nowMs());
    controller.setFrameLog(
        [&log](std::string_view frame, std::string_view outcome) { log("rx", frame, outcome); });

    std::string pending;
    const auto queue = [&](const std::string &bytes) {
        if (bytes.empty())
            return;
        const std::size_t room = kMaxPendingOutput - pending.size();
        log("tx", bytes, bytes.size() <= room ? "" : "(not read by the console, dropped)");
        if (bytes.size() <= room)
            pending += bytes;
    };
    const auto flush = [&] {
        while (!pending.empty()) {
            const ssize_t written = ::write(m_master, pending.data(), pending.size());
            if (written > 0)
                pending.erase(0, static_cast<std::size_t>(written));
            else if (written < 0 && errno == EINTR)
                continue;
            else
                return;
        }
    };

    for (;;) {
        for (const FaultSwitch &faultSwitch : takeSwitches())
            controller.apply(faultSwitch, nowMs());
        queue(controller.advance(nowMs()));
        flush();

        int timeoutMs = -1;
        if (const auto due = controller.nextDueMs())
            timeoutMs = static_cast<int>(std::clamp<int64_t>(*due - nowMs(), 0, INT_MAX));
        const short masterEvents = pending.empty() ? POLLIN : POLLIN | POLLOUT;
        pollfd fds[] = {{m_wakeRead, POLLIN, 0}, {m_master, masterEvents, 0}};
        if (::poll(fds, std::size(fds), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0) {
            char drained[kReadChunk];
            while (::read(m_wakeRead, drained, sizeof drained) > 0) {
            }
            if (m_stopping)
                return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // A switch given before a frame acts on that frame, though both woke this poll.
            for (const FaultSwitch &faultSwitch : takeSwitches())
                controller.apply(faultSwitch, nowMs());
            char chunk[kReadChunk];
            const ssize_t count = ::read(m_master, chunk, sizeof chunk);
            if (count > 0)
                queue(controller.receive({chunk, static_cast<std::size_t>(count)}, nowMs()));
        }
    }
}

} // namespace drova
