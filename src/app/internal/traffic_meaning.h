// SPDX-License-Identifier: GPL-3.0-or-later
// The column "Bedeutung" of the traffic list: what a row means, in German.
#pragma once

#include <QString>

namespace drova {

class TrafficRow;

// A frame written by the command it gives, a read by what its reply says, an exchange by both,
// an event of the line in words.
QString rowMeaning(const TrafficRow &row);

} // namespace drova
