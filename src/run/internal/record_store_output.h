// SPDX-License-Identifier: GPL-3.0-or-later
// The records of a run as one of its outputs: each unit's record into the store that --record
// names (a directory of files, SQLite, PostgreSQL), and into the spool when a database cannot
// take it.
#pragma once

#include "record_spool.h"
#include "record_store.h"
#include "run_events.h"

#include <atomic>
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

    // Keeps the unit's record when it ends, whatever ended it. A database that could not be
    // reached is not tried again for a while: the records of the units that end meanwhile go
    // straight to the spool, and no unit waits for the connection's time-out again.
    void unitEnded(const UnitRecord &unit) override;

private:
    RecordStoreOutput(std::unique_ptr<RecordStore> store,
                      std::optional<RecordSpool> spool,
                      RunOutputs &outputs);

    // Whether the store may be tried now: not within kRetryAfter of its last time out of reach.
    bool mayTry() const;

    std::unique_ptr<RecordStore> m_store;
    // When the database was last found out of reach (QDeadlineTimer's clock); 0: never.
    std::atomic<qint64> m_unreachableAt{0};
    std::optional<RecordSpool> m_spool;
    RunOutputs &m_outputs;
};

} // namespace drova
