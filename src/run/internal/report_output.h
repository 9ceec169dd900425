// SPDX-License-Identifier: GPL-3.0-or-later
// Where a report goes, and the rule that no path the operator names is ever damaged.
#pragma once

#include "output_path.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace drova {

// Where a report goes, and the rule that no path the operator names is ever damaged:
// - "-" is standard output;
// - a regular file, or a path where nothing is yet, is replaced in one step once the report is
//   complete; from the start it holds a placeholder, so that the report of an earlier run never
//   survives a run that ends without its own;
// - anything else (a FIFO, a terminal, a character device, /dev/stdout, a process substitution)
//   is written in place, appended to, and never replaced or removed.
class ReportOutput final
{
public:
    using Kind = OutputKind;

    // Opens the output at `path`. `placeholder` is what a regular file holds until the report
    // is complete. On failure returns nothing, with the system's reason in `error`.
    static std::unique_ptr<ReportOutput>
    open(const QString &path, const QByteArray &placeholder, QString &error);

    ~ReportOutput();
    ReportOutput(const ReportOutput &) = delete;
    ReportOutput &operator=(const ReportOutput &) = delete;

    const QString &path() const { return m_path; }
    Kind kind() const { return m_kind; }

    // Writes all of `bytes`; after a failure nothing more is written.
    bool write(const QByteArray &bytes);
    // Completes the report: a regular file takes the place of the old one, any other output is
    // closed. Once only.
    bool finish();

    bool failed() const { return !m_error.isEmpty(); }
    // The system's reason for the first failure.
    const QString &errorString() const { return m_error; }
    // The failure was a pipe whose reader went away.
    bool readerGone() const { return m_readerGone; }
    // Looks, without writing, whether the reader of a pipe went away; if so the output fails as
    // a write would have. False once it has failed.
    bool checkReader();

private:
    ReportOutput(QString path, Kind kind);
    void fail(const QString &reason, bool readerGone = false);

    QString m_path;
    Kind m_kind;
    // The regular file that the report replaces, with links followed; its temporary file.
    QString m_target;
    QString m_temporary;
    int m_fd = -1;
    bool m_finished = false;
    QString m_error;
    bool m_readerGone = false;
};

} // namespace drova
