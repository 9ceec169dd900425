// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a simulated controller from a thread of its own on a line that a subclass provides.
#include "line_server.h"

#include "descriptors.h"
#include "log_format.h"
#include "protocol_bytes.h"
#include "simulated_controller.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <utility>

#include <poll.h>
#include <unistd.h>

namespace drova {

namespace {

constexpr std::size_t kReadChunk = 256;
// Answers that the console does not read pile up no further than this; the rest is dropped.
constexpr std::size_t kMaxPendingOutput = 64 * 1024;
// Received bytes still on their way over a paced line; beyond this the server reads no more,
// and the console's writes wait in the line as they would in a serial driver.
constexpr std::size_t kMaxBytesOnTheWay = 4096;
// With --fault-drop, the line drops again this long after it came back.
constexpr int64_t kDropPeriodUs = 10'000'000;
// A line that cannot be had after a drop is tried again this much later.
constexpr int64_t kReopenRetryUs = 1'000'000;
constexpr int64_t kMicrosecondsPerMillisecond = 1000;
// Without a watch on connections, a line that nobody holds is looked at this often.
constexpr int64_t kHeldCheckUs = 20'000;
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;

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

LineServer::LineServer(SimulatorOptions options)
    : m_options(std::move(options))
{}

LineServer::~LineServer() = default;

std::string LineServer::start()
{
    if (isRunning())
        return address();
    m_error.clear();
    int wake[2] = {-1, -1};
    if (::pipe(wake) != 0) {
        m_error = systemError("no pipe");
        return {};
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    if (!setServerFlags(m_wakeRead) || !setServerFlags(m_wakeWrite)) {
        m_error = systemError("pipe set-up");
        closeDescriptors();
        return {};
    }
    if (!openLine()) {
        closeDescriptors();
        return {};
    }
    m_thread = std::thread([this] { serve(); });
    return address();
}

void LineServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    wake();
    m_thread.join();
    m_stopping = false;
    closeDescriptors();
}

std::string LineServer::command(std::string_view line)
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
        const std::lock_guard lock(m_switchMutex);
        m_switches.push_back(*faultSwitch);
    }
    wake();
    return {};
}

void LineServer::log(const std::string &line) const
{
    if (m_log)
        m_log(line);
}

void LineServer::notice(const std::string &text) const
{
    if (m_notices)
        m_notices(text);
}

ssize_t LineServer::sendOnLine(const char *data, std::size_t size)
{
    return ::write(dataDescriptor(), data, size);
}

void LineServer::wake()
{
    if (m_wakeWrite < 0)
        return;
    const char byte = 1;
    // A full pipe wakes the server as well as one more byte would.
    while (::write(m_wakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }
}

std::vector<FaultSwitch> LineServer::takeSwitches()
{
    const std::lock_guard lock(m_switchMutex);
    return std::exchange(m_switches, {});
}

void LineServer::closeDescriptors()
{
    closeLine();
    for (int *fd : {&m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void LineServer::serve()
{
    using namespace std::chrono;
    const auto started = steady_clock::now();
    const auto nowUs = [started] {
        return duration_cast<microseconds>(steady_clock::now() - started).count();
    };
    const auto logBytes
        = [this](std::string_view direction, std::string_view bytes, std::string_view note) {
              if (!m_log)
                  return;
              std::string line = logTimestamp() + ' ' + std::string(direction) + " \""
                                 + printableBytes(bytes) + '"';
              if (!note.empty())
                  line += ' ' + std::string(note);
              m_log(line);
          };

    SimulatedController controller(m_options, 0);
    controller.setFrameLog(
        [&](std::string_view frame, std::size_t cutChars, std::string_view outcome) {
            // The cut is marked where it is, before the terminator.
            std::string shown = printableBytes(frame.substr(0, frame.size() - 1));
            if (cutChars > 0)
                shown += "<cut: " + std::to_string(cutChars) + " more>";
            shown += printableBytes(frame.substr(frame.size() - 1));
            log(logTimestamp() + " rx \"" + shown + "\" " + std::string(outcome));
            if (m_options.replay && outcome.starts_with("not in the replay log"))
                notice("no answer: \"" + shown + "\" is not in the replay log");
        });

    controller.setSentLog([&logBytes](std::string_view reply) { logBytes("tx", reply, {}); });

    // The bytes on their way to the console, as the line carries them.
    std::string pending;
    const auto queueOnLine = [&](const std::string &bytes, std::string_view shown) {
        if (bytes.size() <= kMaxPendingOutput - pending.size())
            pending += bytes;
        else
            logBytes("lost", shown, "(not read by the console)");
    };
    const auto queue = [&](const std::string &bytes) {
        if (bytes.empty())
            return;
        if (dataDescriptor() < 0) {
            logBytes("lost", bytes, std::string("(").append(nobodyThere()).append(")"));
            return;
        }
        queueOnLine(encode(bytes), bytes);
    };
    const auto flush = [&] {
        while (!pending.empty() && dataDescriptor() >= 0) {
            const ssize_t written = sendOnLine(pending.data(), pending.size());
            if (written > 0)
                pending.erase(0, static_cast<std::size_t>(written));
            else if (written < 0 && errno == EINTR)
                continue;
            else
                return;
        }
    };

    // Whether a console is connected: it holds the device open, or is the network's client.
    // Each console that connects anew is a new connection.
    bool held = false;
    const auto connectionEnded = [&] {
        held = false;
        clientGone();
        // What was meant for a client that has left goes to no other.
        if (dataDescriptor() < 0)
            pending.clear();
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
                notice("line back on " + servedOn());
                if (m_options.dropMs > 0)
                    nextDropUs = nowUs() + kDropPeriodUs;
            } else {
                notice(m_error + "; trying again");
                lineBackUs = nowUs() + kReopenRetryUs;
            }
        }
        if (!held)
            held = isConnected();
        queue(controller.advanceUs(nowUs()));
        flush();

        std::optional<int64_t> wakeUs = controller.nextDueUs();
        std::optional<int64_t> heldCheckUs;
        if (!held && !announcesConnections())
            heldCheckUs = nowUs() + kHeldCheckUs;
        for (const std::optional<int64_t> &other : {lineBackUs, nextDropUs, heldCheckUs}) {
            if (other)
                wakeUs = std::min(wakeUs.value_or(*other), *other);
        }
        std::optional<int64_t> leftUs;
        if (wakeUs)
            leftUs = std::max<int64_t>(*wakeUs - nowUs(), 0);
        short dataEvents = controller.bytesOnTheWay() < kMaxBytesOnTheWay ? POLLIN : 0;
        if (!pending.empty())
            dataEvents |= POLLOUT;
        // A line that is down or not held has no descriptor here, which poll passes over.
        pollfd fds[] = {{m_wakeRead, POLLIN, 0},
                        {held ? dataDescriptor() : -1, dataEvents, 0},
                        {listenDescriptor(), POLLIN, 0}};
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
        if (fds[2].revents != 0) {
            if (const std::optional<std::string> greeting = acceptClient()) {
                // Nothing meant for the last client goes to the new one.
                pending.clear();
                queueOnLine(*greeting, *greeting);
            }
            // A console that closed and opened the device again before this thread ran left
            // no hang-up behind; it is a new connection all the same.
            if (held && clientCameBack()) {
                connectionEnded();
                continue;
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // A switch given before a frame acts on that frame, though both woke this poll.
            applySwitches();
            // A drop switched just now took the line with the frame on it.
            if (lineBackUs || dataDescriptor() != fds[1].fd)
                continue;
            char chunk[kReadChunk];
            const ssize_t count = ::read(dataDescriptor(), chunk, sizeof chunk);
            if (count > 0) {
                std::string answers;
                const std::string data = decode({chunk, static_cast<std::size_t>(count)}, answers);
                if (!answers.empty())
                    queueOnLine(answers, answers);
                if (!data.empty())
                    queue(controller.receiveUs(data, nowUs()));
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                connectionEnded();
            }
        } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
            connectionEnded();
        }
    }
}

} // namespace drova
