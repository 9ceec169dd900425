// SPDX-License-Identifier: GPL-3.0-or-later
// The run's TAP stream: a line per test, or a subtest per unit.
#include "tap_output.h"

#include "run_outputs.h"
#include "unit_recorder.h"

namespace drova {

namespace {

// The placeholder handed to ReportOutput::open; in TAP a "Bail out!" line tells the reader that
// the run was aborted.
const QByteArray kPlaceholder = QByteArrayLiteral("Bail out! the run did not end\n");

} // namespace

std::unique_ptr<TapOutput> TapOutput::open(
    const QString &path, const QString &scriptName, int units, int version, RunOutputs &outputs)
{
    QString error;
    std::unique_ptr<ReportOutput> file = ReportOutput::open(path, kPlaceholder, error);
    if (!file) {
        // A file that cannot be opened is reported for the --tap output under unit -1 and gives no
        // TapOutput.
        outputs.failed(
            -1, QStringLiteral("--tap"), QStringLiteral("cannot write %1: %2").arg(path, error));
        return nullptr;
    }
    return std::unique_ptr<TapOutput>(
        new TapOutput(std::move(file), scriptName, units, version, outputs));
}

TapOutput::TapOutput(std::unique_ptr<ReportOutput> file,
                     const QString &scriptName,
                     int units,
                     int version,
                     RunOutputs &outputs)
    : m_file(std::move(file))
    , m_outputs(outputs)
    , m_version(version)
    , m_writer([this](const QByteArray &bytes) { write(bytes); }, scriptName)
    , m_units(static_cast<std::size_t>(units))
{
    // Each unit's writer appends to that unit's own buffer instead of the file, so units that run
    // together do not interleave; writeEndedUnits later copies each buffer out as a subtest.
    for (Unit &unit : m_units) {
        unit.writer = std::make_unique<TapWriter>(
            [&unit](const QByteArray &bytes) { unit.lines += bytes; }, scriptName);
    }
}

TapWriter &TapOutput::writer(int unit)
{
    // A run without units, or an index out of range such as -1, writes through the top-level
    // writer.
    if (m_units.empty() || unit < 0 || static_cast<std::size_t>(unit) >= m_units.size())
        return m_writer;
    return *m_units[static_cast<std::size_t>(unit)].writer;
}

bool TapOutput::write(const QByteArray &bytes)
{
    // After the first failed write nothing more is written; if the failure came from the reader
    // leaving, the readerGone callback is called.
    if (m_file->failed())
        return false;
    if (m_file->write(bytes))
        return true;
    if (m_file->readerGone() && m_readerGone)
        m_readerGone();
    return false;
}

void TapOutput::setReaderGone(std::function<void()> readerGone)
{
    const std::lock_guard lock(m_mutex);
    m_readerGone = std::move(readerGone);
    // If the reader is already gone when the callback is set, it is called at once.
    if (m_file->readerGone() && m_readerGone)
        m_readerGone();
}

void TapOutput::checkReader()
{
    const std::lock_guard lock(m_mutex);
    if (!m_file->failed() && !m_file->checkReader() && m_readerGone)
        m_readerGone();
}

void TapOutput::runStarted(int, const QString &, const QList<UnitIdentity> &units)
{
    const std::lock_guard lock(m_mutex);
    // Ports are kept by unit index for lineEvent; with units, the top level gets a version line
    // and a plan with one point per unit.
    for (const UnitIdentity &unit : units)
        m_ports.append(unit.port);
    if (m_units.empty())
        return;
    m_writer.version(m_version);
    m_writer.plan(static_cast<int>(m_units.size()));
}

void TapOutput::planned(int unit, int count)
{
    const std::lock_guard lock(m_mutex);
    writer(unit).plan(count);
}

void TapOutput::measured(int unit, int, const Measurement &measurement)
{
    // A measurement never taken is no line of its own: its test's failure says so.
    if (measurement.unset)
        return;
    const std::lock_guard lock(m_mutex);
    writer(unit).comment(
        QStringLiteral("measured %1: %2").arg(measurement.line(), measurement.verdictName()));
}

void TapOutput::logged(int unit, const QString &text)
{
    const std::lock_guard lock(m_mutex);
    writer(unit).comment(text);
}

void TapOutput::messaged(int unit, const QString &text)
{
    const std::lock_guard lock(m_mutex);
    writer(unit).comment(QStringLiteral("message: ") + text);
}

void TapOutput::lineEvent(int unit, const LineEvent &event)
{
    const std::lock_guard lock(m_mutex);
    UnitIdentity identity;
    // QList::value gives an empty port for an unknown index.
    identity.port = m_ports.value(unit);
    writer(unit).comment(lineEventText(identity, event));
}

void TapOutput::testEnded(int unit, int number, const TestResult &test)
{
    const std::lock_guard lock(m_mutex);
    writer(unit).result(number, test);
}

void TapOutput::stopped(int unit, const QString &reason)
{
    const std::lock_guard lock(m_mutex);
    // Without units, a stop bails out the whole stream; with units, it is only a comment in that
    // unit's subtest.
    if (m_units.empty())
        bailOutOnce(reason);
    else
        writer(unit).comment(QStringLiteral("stopped: ") + reason);
}

void TapOutput::bailOutOnce(const QString &reason)
{
    if (m_bailedOut)
        return;
    m_bailedOut = true;
    m_writer.bailOut(reason);
}

void TapOutput::unitEnded(const UnitRecord &record)
{
    const std::lock_guard lock(m_mutex);
    if (m_units.empty() || record.index < 0
        || static_cast<std::size_t>(record.index) >= m_units.size()) {
        return;
    }
    Unit &unit = m_units[static_cast<std::size_t>(record.index)];
    unit.name = unitName(record.identity);
    UnitRecord judged = record;
    // An output failure recorded elsewhere for this unit also makes its point fail.
    judged.outputFailed = judged.outputFailed || m_outputs.unitFailed(record.index);
    unit.passed = unitExitCode(judged) == kExitPassed;
    writeEndedUnits();
}

void TapOutput::writeEndedUnits()
{
    // Units are written in index order: if unit 2 ends before unit 1, it is written only once unit
    // 1 has ended too, since a set name marks an ended unit.
    while (m_nextUnitToWrite < m_units.size() && m_units[m_nextUnitToWrite].name) {
        const std::size_t slot = m_nextUnitToWrite++;
        Unit &unit = m_units[slot];
        m_writer.subtest(*unit.name, unit.lines);
        m_writer.point(static_cast<int>(slot) + 1, unit.passed, *unit.name);
        unit.lines.clear();
    }
}

void TapOutput::runStopped(const QString &reason)
{
    const std::lock_guard lock(m_mutex);
    bailOutOnce(reason);
}

void TapOutput::runEnded(const RunResult &run)
{
    const std::lock_guard lock(m_mutex);
    // A signal, a reader gone or the run's time limit ended every unit: the run as a whole bails
    // out, once all are written.
    if (!m_units.empty()) {
        for (const UnitRecord &unit : run.units) {
            const bool wholeRun
                = unit.outcome == RunOutcome::Aborted || unit.outcome == RunOutcome::Timeout;
            if (wholeRun && unit.earlyEnd) {
                bailOutOnce(*unit.earlyEnd);
                break;
            }
        }
    }
    // Called under the lock after any bail-out line, so the report is finished after everything
    // else has been written.
    m_outputs.finishReport(*m_file, QStringLiteral("--tap"));
}

} // namespace drova
