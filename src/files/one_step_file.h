// SPDX-License-Identifier: GPL-3.0-or-later
// Files that a reader never sees half written: written beside their place, synced, then put there
// in one step, and new files that never replace one that is there. The system's calls are in one
// file for POSIX systems (one_step_file_posix.cpp).
#pragma once

#include <QByteArray>
#include <QString>

namespace drova {

// The system's words for an errno value.
QString systemError(int error);

// Writes all of `bytes` to `fd`, short writes continued; false with the errno value in `error`.
bool writeAll(int fd, const QByteArray &bytes, int &error);

// The descriptor of standard output.
int standardOutputDescriptor();
// Opens `path` for appending, never creating it and never making it the controlling terminal;
// -1 with the errno value in `error`. `nonBlocking`: a FIFO without a reader opens at once (and
// fails), instead of waiting.
int openForAppending(const QString &path, bool nonBlocking, int &error);
// Makes writes to `fd` wait again, after openForAppending(..., true).
void makeBlocking(int fd);
// Whether the reader of the pipe behind `fd` went away (its writing end reads as an error).
bool pipeReaderGone(int fd);
// Closes `fd`; false with the errno value in `error` (an interrupted close counts as done).
bool closeDescriptor(int fd, int &error);
// The errno value of a write to a pipe without a reader, and of a full disk.
int brokenPipeError();
int diskFullError();
// Whether the directory at `path` takes new files (write and search permission); else the
// reason in `error`.
bool directoryTakesFiles(const QString &path, QString &error);

// A new file beside `target` (".NAME.drova-run.PID.N"), with the permissions of `target` where it
// exists; its descriptor, and its name in `temporary`. -1 with the errno value in `error`.
int createBeside(const QString &target, QString &temporary, int &error);

// Writes, syncs and closes a new file beside `target`; its name in `temporary`. On failure it is
// gone again, and `error` holds the errno value.
bool writeBeside(const QString &target, const QByteArray &bytes, QString &temporary, int &error);

// Puts `bytes` at `target` in one step: written beside it, synced, then renamed over it. False
// with the errno value in `error`; nothing is left beside it then.
bool replaceFile(const QString &target, const QByteArray &bytes, int &error);

// Syncs and closes `fd`, a file made by createBeside(), and renames `temporary` over `target`;
// false with the errno value in `error`, the temporary file removed.
bool finishBeside(int fd, const QString &temporary, const QString &target, int &error);

// Removes the file at `path`, a temporary one that is no longer needed; quietly.
void removeFile(const QString &path);

enum class FileCreation { Created, Exists, Failed };

// Puts a new regular file with `bytes` at `path` in one step, never replacing one that is there
// (Exists): written beside it, synced, then linked into place. On failure the system's reason is
// in `error`.
FileCreation createNewFile(const QString &path, const QByteArray &bytes, QString &error);

} // namespace drova
