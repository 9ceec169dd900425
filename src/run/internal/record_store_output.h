// SPDX-License-Identifier: GPL-3.0-or-later
// The records of a run as one of its outputs: each unit's record into the store that --record
// names (a directory of files, SQLite, PostgreSQL), and into the spool when a database cannot
// take it.
#pragma once

#include "record_spool.h"
#include "record_store.h"
#include "run_events.h"

#include <memory>
#include <optional>

namespace drova {

class RunOutputs;

class RecordStoreOutput final : public RunObserver
{
public:
    // Reaches the store at `location` and first delivers the records that wait in its spool
    // (under `spoolDirectory`), saying on stderr what could not be delivered. Null when the store
    // refuses (a directory that cannot take files, a database of a newer schema), told to
    // `outputs`; a database that cannot be reached is said, and the run goes on: its records
    // go to the spool.
    static std::unique_ptr<RecordStoreOutput>
    open(const RecordLocation &location, const QString &spoolDirectory, RunOutputs &outputs);

    // Keeps the unit's record when it ends, whatever ended it.
    void unitEnded(const UnitRecord &unit) override;

private:
    RecordStoreOutput(std::unique_ptr<RecordStore> store,
                      std::optional<RecordSpool> spool,
                      RunOutputs &outputs);

    std::unique_ptr<RecordStore> m_store;
    std::optional<RecordSpool> m_spool;
    RunOutputs &m_outputs;
};

} // namespace drova
