// SPDX-License-Identifier: GPL-3.0-or-later
// The record files of a run: one JSON file a unit, written when it ends.
#include "record_files_output.h"

#include "run_outputs.h"
#include "run_record.h"

namespace drova {

// The directory is checked before any unit ends, so an unusable one is reported once against no
// unit (index -1), and the caller gets null instead of an output.
std::unique_ptr<RecordFilesOutput> RecordFilesOutput::open(const QString &directory,
                                                           RunOutputs &outputs)
{
    QString error;
    if (!recordDirectoryUsable(directory, error)) {
        outputs.failed(-1,
                       QStringLiteral("--record"),
                       QStringLiteral("cannot write records into %1: %2").arg(directory, error));
        return nullptr;
    }
    return std::unique_ptr<RecordFilesOutput>(new RecordFilesOutput(directory, outputs));
}

RecordFilesOutput::RecordFilesOutput(QString directory, RunOutputs &outputs)
    : m_directory(std::move(directory))
    , m_outputs(outputs)
{}

void RecordFilesOutput::unitEnded(const UnitRecord &unit)
{
    RecordFacts facts;
    facts.unit = unit.identity;
    facts.started = unit.suite.started;
    QString error;
    // The facts carry the unit's identity and the suite's start time. An empty returned path means
    // nothing was written, and the failure is then charged to this unit's index.
    if (writeRecord(m_directory, facts, unit.record, error).isEmpty()) {
        m_outputs.failed(
            unit.index,
            QStringLiteral("--record"),
            QStringLiteral("cannot write a record into %1: %2").arg(m_directory, error));
    }
}

} // namespace drova
