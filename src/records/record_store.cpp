// SPDX-License-Identifier: GPL-3.0-or-later
// The store of a location, and a unit's history read from it.
#include "record_store.h"

#include "directory_store.h"
#include "sql_store.h"

namespace drova {

std::unique_ptr<RecordStore> makeRecordStore(const RecordLocation &location)
{
    if (location.isDatabase())
        return std::make_unique<SqlRecordStore>(location);
    return std::make_unique<DirectoryRecordStore>(location);
}

std::optional<QList<QJsonObject>>
recordHistory(const RecordLocation &location, const QString &serial, QString &error)
{
    return makeRecordStore(location)->history(serial, error);
}

} // namespace drova
