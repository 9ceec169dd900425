// SPDX-License-Identifier: GPL-3.0-or-later
// The outputs of a run side by side: each event goes to every output in the order they were
// added, and an output that cannot write says so once on stderr and makes the exit code 2.
#pragma once

#include "exit_codes.h"
#include "run_events.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace drova {

class ReportOutput;

// Exit codes of a run, by what they mean for it.
inline constexpr int kExitPassed = kExitSuccess;
inline constexpr int kExitFailed = kExitFailure;
inline constexpr int kExitError = kExitUsage;

class RunOutputs final : public RunObserver
{
public:
    // `diagnostics`: the run's stderr.
    explicit RunOutputs(std::ostream &diagnostics);
    ~RunOutputs() override;

    // Where the lines of unit `index` go (prefixed by its port in a run of several).
    void setUnitDiagnostics(int index, std::ostream *diagnostics);
    // An output that the run owns, or one that lives longer than the run (the station view).
    void add(std::unique_ptr<RunObserver> output);
    void add(RunObserver &output);

    // Output `what` failed for unit `unit` (-1: the run as a whole): one line on stderr.
    void failed(int unit, const QString &what, const QString &reason);
    // Something that output `what` tells, which is no failure of the run: one line on stderr.
    void note(const QString &what, const QString &text);
    bool unitFailed(int unit) const;
    bool runFailed() const;
    // Completes a report of the run as a whole (`option` names it: "--tap", "--junit"); when it
    // cannot be completed, says so as failed() does.
    void finishReport(ReportOutput &report, const QString &option);

    void runStarted(int run, const QString &scriptName, const QList<UnitIdentity> &units) override;
    void unitIdentified(int unit, const UnitIdentity &identity) override;
    void planned(int unit, int count) override;
    void testBegun(int unit, int number, const QString &name) override;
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
    template<typename Event>
    void each(Event event);

    std::ostream &m_diagnostics;
    std::vector<std::unique_ptr<RunObserver>> m_owned;
    std::vector<RunObserver *> m_outputs;
    mutable std::mutex m_mutex;
    std::map<int, std::ostream *> m_unitDiagnostics;
    std::set<int> m_failedUnits;
    bool m_runFailed = false;
};

// A unit's exit code as a run of it alone would end, from its record.
int unitExitCode(const UnitRecord &unit);

} // namespace drova
