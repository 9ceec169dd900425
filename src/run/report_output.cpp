#include "report_output.h"

#include "one_step_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace drova {

ReportOutput::ReportOutput(QString path, Kind kind)
    : m_path(std::move(path))
    , m_kind(kind)
{}

ReportOutput::~ReportOutput()
{
    if (m_fd >= 0 && m_kind != Kind::StandardOutput)
        ::close(m_fd);
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
}

std::unique_ptr<ReportOutput>
ReportOutput::open(const QString &path, const QByteArray &placeholder, QString &error)
{
    const Kind kind = outputKind(path);
    std::unique_ptr<ReportOutput> output(new ReportOutput(path, kind));
    int reason = 0;
    switch (kind) {
    case Kind::StandardOutput:
        output->m_fd = STDOUT_FILENO;
        return output;
    case Kind::InPlace:
        // Appended to, so that a file behind /dev/stdout keeps what was written before; never
        // created, so that a wrong name under /dev makes no file there.
        output->m_fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        if (output->m_fd < 0) {
            error = systemError(errno);
            return nullptr;
        }
        return output;
    case Kind::ReplacedFile:
        break;
    }
    // A link is kept: what it leads to is replaced.
    QString target = path;
    for (int i = 0; i < kMaxLinksFollowed && QFileInfo(target).isSymLink(); ++i)
        target = QFileInfo(target).symLinkTarget();
    output->m_target = target;
    if (!replaceWith(target, placeholder, reason)) {
        error = systemError(reason);
        return nullptr;
    }
    output->m_fd = createBeside(target, output->m_temporary, reason);
    if (output->m_fd < 0) {
        error = systemError(reason);
        return nullptr;
    }
    return output;
}

bool ReportOutput::replaceWith(const QString &target, const QByteArray &bytes, int &error)
{
    QString temporary;
    if (!writeBeside(target, bytes, temporary, error))
        return false;
    const QByteArray from = QFile::encodeName(temporary);
    if (::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
        error = errno;
        ::unlink(from.constData());
        return false;
    }
    return true;
}

void ReportOutput::fail(const QString &reason, bool readerGone)
{
    if (failed())
        return;
    m_error = reason;
    m_readerGone = readerGone;
}

bool ReportOutput::write(const QByteArray &bytes)
{
    if (failed() || m_finished)
        return false;
    int reason = 0;
    if (!writeAll(m_fd, bytes, reason))
        fail(systemError(reason), reason == EPIPE);
    return !failed();
}

bool ReportOutput::checkReader()
{
    if (failed() || m_finished || m_kind == Kind::ReplacedFile)
        return !failed();
    // A pipe's writing end reads as an error once no reader holds the other end.
    pollfd output{m_fd, POLLOUT, 0};
    if (::poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0)
        fail(systemError(EPIPE), true);
    return !failed();
}

bool ReportOutput::finish()
{
    if (m_finished)
        return !failed();
    m_finished = true;
    if (m_kind == Kind::StandardOutput)
        return !failed();
    int reason = 0;
    if (m_kind == Kind::ReplacedFile && !failed() && ::fsync(m_fd) != 0)
        fail(systemError(errno));
    if (::close(m_fd) != 0 && errno != EINTR)
        fail(systemError(errno));
    m_fd = -1;
    if (m_kind != Kind::ReplacedFile)
        return !failed();
    const QByteArray temporary = QFile::encodeName(m_temporary);
    if (!failed()
        && ::rename(temporary.constData(), QFile::encodeName(m_target).constData()) != 0) {
        reason = errno;
        fail(systemError(reason));
    }
    if (failed())
        ::unlink(temporary.constData());
    m_temporary.clear();
    return !failed();
}

} // namespace drova
