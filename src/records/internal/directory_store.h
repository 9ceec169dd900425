// SPDX-License-Identifier: GPL-3.0-or-later
// Records as JSON files in a directory, as drova-run has always written them.
#pragma once

#include "record_store.h"

namespace drova {

class DirectoryRecordStore final : public RecordStore
{
public:
    explicit DirectoryRecordStore(RecordLocation location);

    Result open() override;
    Result put(const QJsonObject &record) override;
    // Reads the files named after the unit: "SERIAL_20250314T101502Z.json", "...-2.json".
    std::optional<QList<QJsonObject>> history(const QString &serial, QString &error) override;
};

} // namespace drova
