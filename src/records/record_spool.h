// SPDX-License-Identifier: GPL-3.0-or-later
// The spool: records that a database could not take wait there as JSON files, one directory a
// database, until a later run delivers them, oldest first.
#pragma once

#include "record_location.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace drova {

class RecordStore;

class RecordSpool
{
public:
    // The spool of the database at `database` in `directory`: its own directory there, named
    // after the database's kind and a hash of its location ("postgresql-3f9a0c1d2e4b5a69").
    RecordSpool(const QString &directory, const RecordLocation &database);

    const QString &path() const { return m_path; }

    // Keeps `record` as a new file ("20250314T101502Z_<id>.json", by its start and id), made in
    // one step with the directory when it is missing. Its path, or an empty string with the
    // reason in `error`.
    QString keep(const QJsonObject &record, QString &error);

    struct Delivery
    {
        int delivered = 0;
        // Records still in the spool after the delivery.
        int waiting = 0;
        // What went wrong, a line each: a file that is no record (set aside as NAME.refused), a
        // record the database refused (it stays), a database that could not be reached (the
        // rest stays).
        QStringList problems;
    };
    // Delivers every spooled record to `store`, oldest first (by name), each file removed only
    // once its record is committed. A file is read as outside input: a regular file only, no
    // link followed, its JSON checked as a record.
    Delivery deliver(RecordStore &store);

    // The spooled files, oldest first.
    QStringList files() const;

private:
    QString m_path;
};

} // namespace drova
