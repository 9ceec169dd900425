#include "pty_server.h"

#include "log_format.h"
#include "protocol_bytes.h"
#include "simulated_controller.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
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

constexpr std::size_t kReadChunk = 256;
constexpr std::size_t kPathRoom = 128;
// Answers that the console does not read pile up no further than this; the rest is dropped.
constexpr std::size_t kMaxPendingOutput = 64 * 1024;
// Received bytes still on their way over a paced line; beyond this the server reads no more,
// and the console's writes wait in the pseudo-terminal as they would in a serial driver.
constexpr std::size_t kMaxBytesOnTheWay = 4096;
// With --fault-drop, the line drops again this long after it came back.
constexpr int64_t kDropPeriodUs = 10'000'000;
// A pseudo-terminal that cannot be had after a drop is tried again this much later.
constexpr int64_t kReopenRetryUs = 1'000'000;
constexpr int64_t kMicrosecondsPerMillisecond = 1000;
// Without a watch on the device's opening, a line that nobody holds is looked at this often.
constexpr int64_t kHeldCheckUs = 20'000;
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;

bool setFlags(int fd)
{
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0
           && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

std::string systemError(std::string_view what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool isSymbolicLink(const std::string &path)
{
    struct stat status
    {
    };
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// poll() to the microsecond where the system can, so that the line's pace is kept finer than
// the millisecond; nullopt waits without end.
int waitFor(pollfd *fds, nfds_t count, std::optional<int64_t> timeoutUs)
{
#if defined(__linux__)
    constexpr int64_t kMicrosecondsPerSecond = 1'000'000;
    constexpr int64_t kNanosecondsPerMicrosecond = 1000;
    timespec timeout{};
    if (timeoutUs) {
        timeout.tv_sec = static_cast<time_t>(*timeoutUs / kMicrosecondsPerSecond);
        timeout.tv_nsec
            = static_cast<long>(*timeoutUs % kMicrosecondsPerSecond * kNanosecondsPerMicrosecond);
    }
    return ::ppoll(fds, count, timeoutUs ? &timeout : nullptr, nullptr);
#else
    // Rounded up: waking early would only poll again.
    const int timeoutMs
        = timeoutUs ? static_cast<int>(std::min<int64_t>(
              (*timeoutUs + kMicrosecondsPerMillisecond - 1) / kMicrosecondsPerMillisecond,
              INT_MAX))
                    : -1;
    return ::poll(fds, count, timeoutMs);
#endif
}

} // namespace

std::string printableBytes(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        if (byte == kCarriageReturn) {
            text += "<CR>";
        } else if (byte == kEndOfFrame) {
            text += "<EOF>";
        } else if (byte == '"' || byte == '\\') {
            text += '\\';
            text += byte;
        } else if (byte >= kFirstPrintable && byte <= kLastPrintable && byte != '<') {
            text += byte;
        } else {
            text += '<';
            text += hexBytes({&byte, 1}).toUpper().toStdString();
            text += '>';
        }
    }
    return text;
}

PtyServer::PtyServer(SimulatorOptions options)
    : m_options(std::move(options))
{}

PtyServer::~PtyServer()
{
    stop();
}

std::string PtyServer::start()
{
    if (isRunning())
        return m_options.linkPath.empty() ? devicePath() : m_options.linkPath;
    m_error.clear();
    if (!m_options.linkPath.empty() && ::access(m_options.linkPath.c_str(), F_OK) == 0
        && !isSymbolicLink(m_options.linkPath)) {
        m_error = "--link: " + m_options.linkPath + " exists and is not a symbolic link";
        return {};
    }

    int wake[2] = {-1, -1};
    if (::pipe(wake) != 0) {
        m_error = systemError("no pipe");
        return {};
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    if (!setFlags(m_wakeRead) || !setFlags(m_wakeWrite)) {
        m_error = systemError("pipe set-up");
        closeDescriptors();
        return {};
    }
#if defined(__linux__)
    m_openWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
#endif
    if (!openLine()) {
        closeDescriptors();
        return {};
    }
    m_thread = std::thread([this] { serve(); });
    return m_options.linkPath.empty() ? devicePath() : m_options.linkPath;
}

bool PtyServer::openLine()
{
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
    if (!setFlags(m_master)) {
        m_error = systemError("pseudo-terminal set-up");
        closeLine();
        return false;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_path = name;
    }
#if defined(__linux__)
    if (m_openWatch >= 0) {
        if (m_watchedDevice >= 0)
            ::inotify_rm_watch(m_openWatch, m_watchedDevice);
        m_watchedDevice = ::inotify_add_watch(m_openWatch, name, IN_OPEN);
    }
#endif
    if (!publishLink()) {
        closeLine();
        return false;
    }
    return true;
}

bool PtyServer::isHeld() const
{
    if (m_master < 0)
        return false;
    pollfd fd{m_master, 0, 0};
    return ::poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
}

void PtyServer::drainOpenWatch()
{
    char events[kReadChunk];
    while (m_openWatch >= 0 && ::read(m_openWatch, events, sizeof events) > 0) {
    }
}

bool PtyServer::publishLink()
{
    if (m_options.linkPath.empty())
        return true;
    // Made beside the link and renamed over it, so that the link is never missing or half made
    // while it is re-pointed.
    const std::string fresh = m_options.linkPath + ".new" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(devicePath().c_str(), fresh.c_str()) != 0
        || ::rename(fresh.c_str(), m_options.linkPath.c_str()) != 0) {
        m_error = systemError("--link: " + m_options.linkPath);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

void PtyServer::closeLine()
{
    if (!m_options.linkPath.empty() && isSymbolicLink(m_options.linkPath))
        ::unlink(m_options.linkPath.c_str());
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

std::string PtyServer::devicePath() const
{
    const std::lock_guard lock(m_mutex);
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
    if (std::string inert = inertSwitch(faultSwitch->kind, m_options.replay != nullptr);
        !inert.empty()) {
        return inert;
    }
    {
        const std::lock_guard lock(m_mutex);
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
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_switches, {});
}

void PtyServer::closeDescriptors()
{
    closeLine();
    m_watchedDevice = -1;
    for (int *fd : {&m_wakeRead, &m_wakeWrite, &m_openWatch}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PtyServer::serve()
{
    using namespace std::chrono;
    const auto started = steady_clock::now();
    const auto nowUs = [started] {
        return duration_cast<microseconds>(steady_clock::now() - started).count();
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
    const auto notice = [this](const std::string &text) {
        if (m_notices)
            m_notices(text);
    };

    SimulatedController controller(m_options, 0);
    controller.setFrameLog(
        [&](std::string_view frame, std::size_t cutChars, std::string_view outcome) {
            // The cut is marked where it is, before the terminator.
            std::string shown = printableBytes(frame.substr(0, frame.size() - 1));
            if (cutChars > 0)
                shown += "<cut: " + std::to_string(cutChars) + " more>";
            shown += printableBytes(frame.substr(frame.size() - 1));
            if (m_log) {
                m_log(logTimestamp() + " rx \"" + shown + "\" " + std::string(outcome));
            }
            if (m_options.replay && outcome.starts_with("not in the replay log"))
                notice("no answer: \"" + shown + "\" is not in the replay log");
        });

    controller.setSentLog([&log](std::string_view reply) { log("tx", reply, {}); });

    std::string pending;
    const auto queue = [&](const std::string &bytes) {
        if (bytes.empty())
            return;
        if (m_master < 0) {
            log("lost", bytes, "(the line is down)");
            return;
        }
        if (bytes.size() <= kMaxPendingOutput - pending.size())
            pending += bytes;
        else
            log("lost", bytes, "(not read by the console)");
    };
    const auto flush = [&] {
        while (!pending.empty() && m_master >= 0) {
            const ssize_t written = ::write(m_master, pending.data(), pending.size());
            if (written > 0)
                pending.erase(0, static_cast<std::size_t>(written));
            else if (written < 0 && errno == EINTR)
                continue;
            else
                return;
        }
    };

    // Whether a console holds the device open. A device that nobody holds hangs up the master,
    // which is then not polled; each console that opens the device anew is a new connection.
    bool held = false;
    const auto connectionEnded = [&] {
        held = false;
        if (m_options.replay) {
            controller.apply({FaultSwitch::Kind::Rewind, 0}, nowUs() / kMicrosecondsPerMillisecond);
            notice("connection ended: the replay starts again from the top");
        }
    };

    std::optional<int64_t> lineBackUs;
    std::optional<int64_t> nextDropUs;
    if (m_options.dropMs > 0)
        nextDropUs = nowUs() + kDropPeriodUs;
    const auto dropLine = [&](int64_t forMs) {
        if (!lineBackUs) {
            if (held)
                connectionEnded();
            closeLine();
            pending.clear();
            notice("line dropped for " + std::to_string(forMs) + " ms");
        }
        lineBackUs = nowUs() + forMs * kMicrosecondsPerMillisecond;
    };

    const auto applySwitches = [&] {
        for (const FaultSwitch &faultSwitch : takeSwitches()) {
            if (faultSwitch.kind == FaultSwitch::Kind::Drop)
                dropLine(faultSwitch.value);
            else
                controller.apply(faultSwitch, nowUs() / kMicrosecondsPerMillisecond);
        }
    };

    for (;;) {
        applySwitches();
        if (nextDropUs && nowUs() >= *nextDropUs) {
            dropLine(m_options.dropMs);
            nextDropUs.reset();
        }
        if (lineBackUs && nowUs() >= *lineBackUs) {
            if (openLine()) {
                lineBackUs.reset();
                notice("line back on " + devicePath());
                if (m_options.dropMs > 0)
                    nextDropUs = nowUs() + kDropPeriodUs;
            } else {
                notice(m_error + "; trying again");
                lineBackUs = nowUs() + kReopenRetryUs;
            }
        }
        if (!held)
            held = isHeld();
        queue(controller.advanceUs(nowUs()));
        flush();

        std::optional<int64_t> wakeUs = controller.nextDueUs();
        std::optional<int64_t> heldCheckUs;
        if (!held && m_openWatch < 0)
            heldCheckUs = nowUs() + kHeldCheckUs;
        for (const std::optional<int64_t> &other : {lineBackUs, nextDropUs, heldCheckUs}) {
            if (other)
                wakeUs = std::min(wakeUs.value_or(*other), *other);
        }
        std::optional<int64_t> leftUs;
        if (wakeUs)
            leftUs = std::max<int64_t>(*wakeUs - nowUs(), 0);
        short masterEvents = controller.bytesOnTheWay() < kMaxBytesOnTheWay ? POLLIN : 0;
        if (!pending.empty())
            masterEvents |= POLLOUT;
        // A line that is down or not held has no descriptor here, which poll passes over.
        pollfd fds[] = {{m_wakeRead, POLLIN, 0},
                        {held ? m_master : -1, masterEvents, 0},
                        {m_openWatch, POLLIN, 0}};
        if (waitFor(fds, std::size(fds), leftUs) < 0) {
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
        if (fds[2].revents != 0)
            drainOpenWatch();
        if ((fds[1].revents & POLLIN) != 0) {
            // A switch given before a frame acts on that frame, though both woke this poll.
            applySwitches();
            // A drop switched just now took the line with the frame on it.
            if (lineBackUs)
                continue;
            char chunk[kReadChunk];
            const ssize_t count = ::read(m_master, chunk, sizeof chunk);
            if (count > 0)
                queue(controller.receiveUs({chunk, static_cast<std::size_t>(count)}, nowUs()));
            else if (count == 0 || errno == EIO)
                connectionEnded();
        } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
            connectionEnded();
        }
    }
}

} // namespace drova
