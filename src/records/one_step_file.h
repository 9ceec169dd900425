// SPDX-License-Identifier: GPL-3.0-or-later
// Files that a reader never sees half written: written beside their place, synced, then put there
// in one step, and new files that never replace one that is there.
#pragma once

#include <QByteArray>
#include <QString>

namespace drova {

// The system's words for an errno value.
QString systemError(int error);

// Writes all of `bytes` to `fd`, short writes continued; false with the errno value in `error`.
bool writeAll(int fd, const QByteArray &bytes, int &error);

// A new file beside `target` (".NAME.drova-run.PID.N"), with the permissions of `target` where it
// exists; its descriptor, and its name in `temporary`. -1 with the errno value in `error`.
int createBeside(const QString &target, QString &temporary, int &error);

// Writes, syncs and closes a new file beside `target`; its name in `temporary`. On failure it is
// gone again, and `error` holds the errno value.
bool writeBeside(const QString &target, const QByteArray &bytes, QString &temporary, int &error);

enum class FileCreation { Created, Exists, Failed };

// Puts a new regular file with `bytes` at `path` in one step, never replacing one that is there
// (Exists): written beside it, synced, then linked into place. On failure the system's reason is
// in `error`.
FileCreation createNewFile(const QString &path, const QByteArray &bytes, QString &error);

} // namespace drova
