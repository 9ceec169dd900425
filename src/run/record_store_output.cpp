// SPDX-License-Identifier: GPL-3.0-or-later
// The records of a run: each unit's record kept when it ends, in the store or else the spool.
#include "record_store_output.h"

#include "run_outputs.h"

#include <QDeadlineTimer>

namespace drova {

namespace {

// Every failure and note from this output is reported under this option name.
const QString kRecordOption = QStringLiteral("--record");
// How long a database out of reach is not tried again.
constexpr qint64 kRetryAfterMs = 30000;

// Milliseconds on the clock that QDeadlineTimer uses. Only differences between two readings are
// compared, against kRetryAfterMs.
qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

std::unique_ptr<RecordStoreOutput> RecordStoreOutput::open(const RecordLocation &location,
                                                           const QString &spoolDirectory,
                                                           RunOutputs &outputs)
{
    // open() tries the store at once. For a location that is not a database, a store that does not
    // open fails the run (index -1), and no spool is made.
    auto store = makeRecordStore(location);
    const RecordStore::Result opened = store->open();
    if (!location.isDatabase()) {
        if (!opened.kept()) {
            outputs.failed(-1,
                           kRecordOption,
                           QStringLiteral("cannot write records into %1: %2")
                               .arg(location.text, opened.reason));
            return nullptr;
        }
        return std::unique_ptr<RecordStoreOutput>(
            new RecordStoreOutput(std::move(store), std::nullopt, outputs));
    }
    // For a database, Refused ends the output, but Unreachable does not: the output is still made,
    // and its records go to the spool.
    if (opened.status == RecordStore::Status::Refused) {
        outputs.failed(-1, kRecordOption, location.text + QStringLiteral(": ") + opened.reason);
        return nullptr;
    }
    RecordSpool spool(spoolDirectory, location);
    if (opened.status == RecordStore::Status::Unreachable) {
        outputs.note(kRecordOption,
                     QStringLiteral("%1 cannot be reached: %2; the records go to the spool %3 "
                                    "until it can")
                         .arg(location.text, opened.reason, spool.path()));
    } else {
        // Once the database is reached, records left in the spool are delivered first. Their
        // problems become notes rather than failures.
        const RecordSpool::Delivery delivery = spool.deliver(*store);
        for (const QString &problem : delivery.problems)
            outputs.note(kRecordOption, problem);
        if (delivery.delivered > 0) {
            outputs.note(kRecordOption,
                         (delivery.delivered == 1
                              ? QStringLiteral("%1 spooled record delivered to %2")
                              : QStringLiteral("%1 spooled records delivered to %2"))
                             .arg(delivery.delivered)
                             .arg(location.text));
        }
    }
    auto output = std::unique_ptr<RecordStoreOutput>(
        new RecordStoreOutput(std::move(store), std::move(spool), outputs));
    // Marks the database as just out of reach, so units ending within the next 30 s go straight to
    // the spool without trying it.
    if (opened.status == RecordStore::Status::Unreachable)
        output->m_unreachableAt = nowMs();
    return output;
}

RecordStoreOutput::RecordStoreOutput(std::unique_ptr<RecordStore> store,
                                     std::optional<RecordSpool> spool,
                                     RunOutputs &outputs)
    : m_store(std::move(store))
    , m_spool(std::move(spool))
    , m_outputs(outputs)
{}

// True if the store was never found out of reach (0), or 30000 ms have passed since then. For
// example, unreachable at 10000: at 39999 it is not tried, at 40000 it is.
bool RecordStoreOutput::mayTry() const
{
    const qint64 unreachableAt = m_unreachableAt;
    return unreachableAt == 0 || nowMs() - unreachableAt >= kRetryAfterMs;
}

void RecordStoreOutput::unitEnded(const UnitRecord &unit)
{
    // A skipped try is given a made-up Unreachable result whose reason names the wait, for example
    // "30 s".
    const RecordStore::Result result
        = mayTry() ? m_store->put(unit.record)
                   : RecordStore::Result{RecordStore::Status::Unreachable,
                                         QStringLiteral("it was out of reach less than %1 s ago")
                                             .arg(kRetryAfterMs / 1000)};
    if (result.kept())
        return;
    // Only a real try restarts the wait. A skipped one keeps the old time, so the next try comes
    // 30 s after the failure, not 30 s after the latest skip.
    if (result.status == RecordStore::Status::Unreachable && mayTry())
        m_unreachableAt = nowMs();
    const QString &where = m_store->location().text;
    // Without a spool (a store that is not a database), a record that is not kept fails the unit.
    if (!m_spool) {
        m_outputs.failed(
            unit.index,
            kRecordOption,
            QStringLiteral("cannot write a record into %1: %2").arg(where, result.reason));
        return;
    }
    QString error;
    // Even when the spool keeps the record, the unit is reported failed. The message tells whether
    // the spool took it, and under what name.
    const QString spooled = m_spool->keep(unit.record, error);
    m_outputs.failed(unit.index,
                     kRecordOption,
                     spooled.isEmpty()
                         ? QStringLiteral("%1 cannot take the record: %2; nor can the spool keep "
                                          "it: %3")
                               .arg(where, result.reason, error)
                         : QStringLiteral("%1 cannot take the record: %2; it waits in the spool "
                                          "as %3")
                               .arg(where, result.reason, spooled));
}

} // namespace drova
