// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a standard stream is a terminal, by isatty(); the lines typed there, by read() and
// tcflush().
#include "terminal.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace drova {

namespace {

constexpr qsizetype kReadChunk = 4096;

} // namespace

bool isTerminal(StandardStream stream)
{
    switch (stream) {
    case StandardStream::Input:
        return isatty(STDIN_FILENO) == 1;
    case StandardStream::Output:
        return isatty(STDOUT_FILENO) == 1;
    case StandardStream::Error:
        return isatty(STDERR_FILENO) == 1;
    }
    return false;
}

int standardInputDescriptor()
{
    return STDIN_FILENO;
}

void dropTypedInput(int descriptor)
{
    ::tcflush(descriptor, TCIFLUSH);
}

TypedLines::TypedLines(int descriptor, qsizetype maxLine)
    : m_descriptor(descriptor)
    , m_maxLine(maxLine)
{
    // A descriptor that blocks could wait in read() for ever, should the terminal's input be
    // dropped between the notice that a line came and the read.
    if (const char *terminal = ::ttyname(descriptor)) {
        m_own = ::open(terminal, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_own >= 0)
            m_descriptor = m_own;
    }
}

TypedLines::~TypedLines()
{
    if (m_own >= 0)
        ::close(m_own);
}

QList<QByteArray> TypedLines::read(bool &ended)
{
    ended = false;
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    const ssize_t count = ::read(m_descriptor, chunk.data(), static_cast<size_t>(chunk.size()));
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return {};
    if (count <= 0) {
        ended = true;
        return {};
    }
    m_partial += chunk.left(count);
    QList<QByteArray> lines;
    for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n')) {
        QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!std::exchange(m_overlong, false) && line.size() <= m_maxLine)
            lines.append(line);
    }
    // The rest of a line too long is dropped with it, up to its end.
    if (m_partial.size() > m_maxLine) {
        m_partial.clear();
        m_overlong = true;
    }
    return lines;
}

void TypedLines::drop()
{
    dropTypedInput(m_descriptor);
    m_partial.clear();
    m_overlong = false;
}

} // namespace drova
