// SPDX-License-Identifier: GPL-3.0-or-later
// The record of one unit's run, and its file, as docs/record.md describes them.
#pragma once

#include "run_events.h"
#include "test_report.h"
#include "unit_result.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace drova {

class ExchangeStatistics;

// What a record holds besides the tests.
struct RecordFacts
{
    // The record's own id, made with the facts: a record given again (a retry, the spool)
    // keeps it, so that no store keeps it twice.
    QUuid id = QUuid::createUuid();
    UnitIdentity unit;
    QString programVersion;
    // The SHA-256 of the script's bytes as they were run, in hex; empty when it was not read.
    QByteArray scriptSha256;
    QDateTime started;
    QDateTime ended;
    RunOutcome outcome = RunOutcome::Error;
    // The wire log of the run, if there is one.
    QString wireLog;
    // What befell the line: every loss of the device and every return.
    QList<LineEvent> events;
};

// The record of one unit's run, as docs/record.md describes it. `statistics` may be null (the
// run ended before its port was opened).
QJsonObject
runRecord(const RecordFacts &facts, const SuiteReport &suite, const ExchangeStatistics *statistics);

// "4711_20250314T101502Z.json", or "COM2_..." without a serial number; `attempt` from 2 on
// makes "4711_20250314T101502Z-2.json", for a name that is taken (recordFileName() of the
// records).
QString recordFileName(const UnitIdentity &unit, const QDateTime &started, int attempt);

// Writes `record` as a new file in `directory`, named by recordFileName(), in one step and
// never over a file that is there (writeRecordFile() of the records). Returns its path, or an
// empty string with the reason in `error`.
QString writeRecord(const QString &directory,
                    const RecordFacts &facts,
                    const QJsonObject &record,
                    QString &error);

} // namespace drova
