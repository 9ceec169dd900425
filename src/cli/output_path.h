// SPDX-License-Identifier: GPL-3.0-or-later
// How an output path that the operator names is written, and the paths of a unit's and a station
// run's outputs.
#pragma once

#include <QString>

namespace drova {

// As the system's own limit of links followed in one path.
inline constexpr int kMaxLinksFollowed = 40;

// How an output that the operator names is written (see ReportOutput): "-" is standard output;
// a regular file, or a path where nothing is yet, is replaced in one step; anything else (a
// FIFO, a terminal, a device, /dev/stdout, a process substitution) is written in place.
enum class OutputKind { StandardOutput, ReplacedFile, InPlace };

OutputKind outputKind(const QString &path);

// `path` with `tag` before its extension: "results/wire.jsonl" and "COM2" give
// "results/wire.COM2.jsonl", "wire" gives "wire.COM2".
QString taggedPath(const QString &path, const QString &tag);

// Where run `run` of a station writes the report or the log that `path` names, so that no run
// replaces an earlier run's: the first at `path`, a later one beside it with "runN" before the
// extension ("eol.xml", "eol.run2.xml"). Standard output and a path written in place (a FIFO, a
// device) stay as they are: each run appends to them.
QString stationRunPath(const QString &path, int run);

} // namespace drova
