// SPDX-License-Identifier: GPL-3.0-or-later
// The serial number that names a unit, and the check of one.
#pragma once

#include <QString>

#include <optional>

namespace drova {

// The longest serial number that names a unit.
inline constexpr int kMaxSerialChars = 64;

// Why `serial` cannot name a unit, or nothing when it can. A serial number becomes part of a
// file name, so it takes only what no shell or file system reads as anything but itself: 1 to
// 64 ASCII letters, digits, '-', '_' and '.', the first a letter or digit (no hidden file, no
// option), and never "..". Neither a path separator, a blank, a quote, a wildcard nor a
// character outside ASCII gets through.
std::optional<QString> serialProblem(const QString &serial);

} // namespace drova
