// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file that others may have put in a directory: a regular file only, no link followed,
// no wait on a FIFO, and no more than a limit.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace drova {

// The most that a record file or a spooled record may hold.
inline constexpr qint64 kMaxRecordFileBytes = qint64(256) * 1024 * 1024;

// The bytes of the regular file at `path`; nullopt with the reason in `error` when it is a link,
// a FIFO, a device or a directory, cannot be read, or holds more than `maxBytes`.
std::optional<QByteArray>
readRegularFile(const QString &path, QString &error, qint64 maxBytes = kMaxRecordFileBytes);

// Why the open file `fd`, which holds a secret, may not be used: it is no regular file, or others
// than its owner may read or write it ("others may read it (mode 0644): chmod 600 it"); nullopt
// when it may.
std::optional<QString> secretFileProblem(int fd);

} // namespace drova
