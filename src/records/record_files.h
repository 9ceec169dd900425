// SPDX-License-Identifier: GPL-3.0-or-later
// Records as JSON files in a directory: a file per unit and run, named after the unit and the
// run's start, made in one step and never over another.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace drova {

// "20250314T101502Z": the time in UTC as a file's name holds it, without the colon that some file
// systems refuse.
QString fileTimeText(const QDateTime &time);

// "4711_20250314T101502Z.json" for the unit named "4711" (its serial number, or its port
// without one); `attempt` from 2 on makes "4711_20250314T101502Z-2.json", for a name that is
// taken.
QString recordFileName(const QString &unitName, const QDateTime &started, int attempt);

// Writes `record` as a new file in `directory`, named by recordFileName(), in one step and
// never over a file that is there. A file of the same unit and start that holds a record of the
// same "id" is that record, written before: its path is returned and nothing is written.
// Returns the path, or an empty string with the reason in `error`.
QString writeRecordFile(const QString &directory,
                        const QString &unitName,
                        const QDateTime &started,
                        const QJsonObject &record,
                        QString &error);

// Whether `directory` can take records; else the reason.
bool recordDirectoryUsable(const QString &directory, QString &error);

} // namespace drova
