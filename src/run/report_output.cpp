#include "report_output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace drova {

namespace {

const QString kStandardOutputName = QStringLiteral("-");
// /proc holds the links of /dev/stdout and /dev/fd: they lead to what a descriptor has open,
// which a rename would never reach.
const QString kProcessFiles = QStringLiteral("/proc/");
// As the system's own limit of links followed in one path.
constexpr int kMaxLinks = 40;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// `path` with the directories above it resolved, so that a link among them shows where it
// leads.
QString resolvedDirectory(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = QFileInfo(info.absolutePath()).canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath()
                               : QDir(canonical).filePath(info.fileName());
}

} // namespace

ReportOutput::ReportOutput(QString path, Kind kind)
    : m_path(std::move(path))
    , m_kind(kind)
{}

ReportOutput::~ReportOutput()
{
    if (m_kind == Kind::InPlace && m_fd >= 0)
        ::close(m_fd);
}

ReportOutput::Kind ReportOutput::kindOf(const QString &path)
{
    if (path == kStandardOutputName)
        return Kind::StandardOutput;
    QString hop = resolvedDirectory(path);
    for (int i = 0; i < kMaxLinks; ++i) {
        if (hop.startsWith(kProcessFiles))
            return Kind::InPlace;
        const QFileInfo info(hop);
        if (!info.isSymLink())
            break;
        hop = resolvedDirectory(info.symLinkTarget());
    }
    const QFileInfo target(path);
    return !target.exists() || target.isFile() ? Kind::ReplacedFile : Kind::InPlace;
}

std::unique_ptr<ReportOutput>
ReportOutput::open(const QString &path, const QByteArray &placeholder, QString &error)
{
    const Kind kind = kindOf(path);
    std::unique_ptr<ReportOutput> output(new ReportOutput(path, kind));
    switch (kind) {
    case Kind::StandardOutput:
        output->m_fd = STDOUT_FILENO;
        return output;
    case Kind::InPlace: {
        // Appended to, so that a file behind /dev/stdout keeps what was written before; never
        // created, so that a wrong name under /dev makes no file there.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = systemError(errno);
            return nullptr;
        }
        output->m_fd = fd;
        return output;
    }
    case Kind::ReplacedFile:
        break;
    }
    QSaveFile first(path);
    if (!first.open(QIODevice::WriteOnly) || first.write(placeholder) != placeholder.size()
        || !first.commit()) {
        error = first.errorString();
        return nullptr;
    }
    output->m_file = std::make_unique<QSaveFile>(path);
    if (!output->m_file->open(QIODevice::WriteOnly)) {
        error = output->m_file->errorString();
        return nullptr;
    }
    return output;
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
    if (m_file) {
        if (m_file->write(bytes) != bytes.size())
            fail(m_file->errorString());
        return !failed();
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(
            m_fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int reason = written < 0 ? errno : ENOSPC;
            fail(systemError(reason), reason == EPIPE);
            return false;
        }
        done += written;
    }
    return true;
}

bool ReportOutput::finish()
{
    if (m_finished)
        return !failed();
    m_finished = true;
    if (m_file) {
        if (failed()) {
            m_file->cancelWriting();
            m_file->commit();
        } else if (!m_file->commit()) {
            fail(m_file->errorString());
        }
        return !failed();
    }
    if (m_kind == Kind::InPlace) {
        if (::close(m_fd) != 0 && errno != EINTR)
            fail(systemError(errno));
        m_fd = -1;
    }
    return !failed();
}

} // namespace drova
