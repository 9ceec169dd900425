// SPDX-License-Identifier: GPL-3.0-or-later
// The run's TAP stream as one of its outputs.
#pragma once

#include "report_output.h"
#include "run_events.h"
#include "test_report.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace drova {

class RunOutputs;

// The TAP stream: for one port, a line per test as it ends, a failed test followed by "#" lines
// with its problems, and "Bail out!" when the run cannot go on. For several units, a subtest per
// unit, named after its port and serial number, written in the order of --unit as soon as the
// units before it have ended; a unit's stop is a "# stopped:" line in its subtest (a "Bail out!"
// would end the other units' streams too), and the run bails out once all are written when a
// signal, a reader gone or the run's time limit ended it.
class TapOutput final : public RunObserver
{
public:
    // Opens `path` ("-": standard output). Null when it cannot be opened, told to `outputs`.
    // `units`: 0 for a run of one port, else how many units run.
    static std::unique_ptr<TapOutput> open(const QString &path,
                                           const QString &scriptName,
                                           int units,
                                           int version,
                                           RunOutputs &outputs);

    // Called once when the stream's reader goes away, so that the run ends; at once when it went
    // away before.
    void setReaderGone(std::function<void()> readerGone);
    // Looks whether the reader went away, for a run that writes seldom (one of several units).
    void checkReader();

    void runStarted(int run, const QString &scriptName, const QList<UnitIdentity> &units) override;
    void planned(int unit, int count) override;
    void measured(int unit, int number, const Measurement &measurement) override;
    void logged(int unit, const QString &text) override;
    void messaged(int unit, const QString &text) override;
    void lineEvent(int unit, const LineEvent &event) override;
    void testEnded(int unit, int number, const TestResult &test) override;
    void stopped(int unit, const QString &reason) override;
    void unitEnded(const UnitRecord &unit) override;
    void runStopped(const QString &reason) override;
    void runEnded(const RunResult &run) override;

private:
    TapOutput(std::unique_ptr<ReportOutput> file,
              const QString &scriptName,
              int units,
              int version,
              RunOutputs &outputs);

    // The writer of unit `unit`'s lines: the stream's own for one port.
    TapWriter &writer(int unit);
    bool write(const QByteArray &bytes);
    void bailOutOnce(const QString &reason);
    void writeEndedUnits();

    std::unique_ptr<ReportOutput> m_file;
    RunOutputs &m_outputs;
    int m_version;
    std::recursive_mutex m_mutex;
    TapWriter m_writer;
    std::function<void()> m_readerGone;
    bool m_bailedOut = false;
    // Each unit's port, by its index.
    QStringList m_ports;
    // Of a run of several units: each unit's lines until its subtest is written, its name and
    // whether it passed once it ended.
    struct Unit
    {
        QByteArray lines;
        std::unique_ptr<TapWriter> writer;
        std::optional<QString> name;
        bool passed = false;
    };
    std::vector<Unit> m_units;
    std::size_t m_nextUnitToWrite = 0;
};

} // namespace drova
