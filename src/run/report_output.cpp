// SPDX-License-Identifier: GPL-3.0-or-later
// Where a report goes, and the rule that no path the operator names is ever damaged.
#include "report_output.h"

#include "one_step_file.h"

#include <QFileInfo>

namespace drova {

ReportOutput::ReportOutput(QString path, Kind kind)
    : m_path(std::move(path))
    , m_kind(kind)
{}

ReportOutput::~ReportOutput()
{
    int ignored = 0;
    if (m_fd >= 0 && m_kind != Kind::StandardOutput)
        closeDescriptor(m_fd, ignored);
    if (!m_temporary.isEmpty())
        removeFile(m_temporary);
}

std::unique_ptr<ReportOutput>
ReportOutput::open(const QString &path, const QByteArray &placeholder, QString &error)
{
    const Kind kind = outputKind(path);
    std::unique_ptr<ReportOutput> output(new ReportOutput(path, kind));
    int reason = 0;
    switch (kind) {
    case Kind::StandardOutput:
        output->m_fd = standardOutputDescriptor();
        return output;
    case Kind::InPlace:
        // Appended to, so that a file behind /dev/stdout keeps what was written before; never
        // created, so that a wrong name under /dev makes no file there.
        output->m_fd = openForAppending(path, false, reason);
        if (output->m_fd < 0) {
            error = systemError(reason);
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
    if (!replaceFile(target, placeholder, reason)) {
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
        fail(systemError(reason), reason == brokenPipeError());
    return !failed();
}

bool ReportOutput::checkReader()
{
    if (failed() || m_finished || m_kind == Kind::ReplacedFile)
        return !failed();
    if (pipeReaderGone(m_fd))
        fail(systemError(brokenPipeError()), true);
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
    if (m_kind != Kind::ReplacedFile) {
        if (!closeDescriptor(m_fd, reason))
            fail(systemError(reason));
    } else if (!failed()) {
        // The report takes the place of the file only when it is whole.
        if (!finishBeside(m_fd, m_temporary, m_target, reason))
            fail(systemError(reason));
    } else {
        closeDescriptor(m_fd, reason);
        removeFile(m_temporary);
    }
    m_fd = -1;
    m_temporary.clear();
    return !failed();
}

} // namespace drova
