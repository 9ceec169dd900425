// SPDX-License-Identifier: GPL-3.0-or-later
// The record files of a run as one of its outputs.
#pragma once

#include "run_events.h"

#include <QString>

#include <memory>

namespace drova {

class RunOutputs;

// Writes each unit's record into a directory as a JSON file of its own when the unit ends,
// whatever ended it (docs/record.md).
class RecordFilesOutput final : public RunObserver
{
public:
    // Null when `directory` cannot take records, told to `outputs`.
    static std::unique_ptr<RecordFilesOutput> open(const QString &directory, RunOutputs &outputs);

    void unitEnded(const UnitRecord &unit) override;

private:
    RecordFilesOutput(QString directory, RunOutputs &outputs);

    QString m_directory;
    RunOutputs &m_outputs;
};

} // namespace drova
