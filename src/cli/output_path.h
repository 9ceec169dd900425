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

} // namespace drova
