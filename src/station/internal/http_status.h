// SPDX-License-Identifier: GPL-3.0-or-later
// The reason phrases of the statuses that the station's door writes itself.
#pragma once

#include <QByteArray>

namespace drova {

QByteArray httpReason(int status);

} // namespace drova
