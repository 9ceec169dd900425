#pragma once

#include "exit_codes.h"
#include "report_output.h"
#include "run_record.h"
#include "test_report.h"
#include "unit_result.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

namespace drova {

class ExchangeStatistics;

// Exit codes of a run, by what they mean for it.
inline constexpr int kExitPassed = kExitSuccess;
inline constexpr int kExitFailed = kExitFailure;
inline constexpr int kExitError = kExitUsage;

// The report writer: every run that got past its command line ends here, whatever ended it, and
// leaves its TAP stream, its JUnit report and its exit code in agreement. A failure, a time-out,
// an interruption or an error reaches all three; a report that cannot be written in full says so
// on stderr and makes the exit code 2. With a record directory it also writes the run's record,
// whatever ended the run.
class RunReport final
{
public:
    RunReport(const QString &scriptPath, std::ostream &diagnostics);
    // One unit's part of a run of several units: its TAP lines go to `unitTap`, without a
    // "Bail out!" (which would end the other units' streams too: the reason is a "# stopped:"
    // line), and it opens no report of its own; UnitsReport writes them all.
    RunReport(const QString &scriptPath, std::ostream &diagnostics, TapWriter::Sink unitTap);
    ~RunReport();

    // A run of several units at once, `count` of them, each with a report of its own (the
    // constructor above) that gathers its part: this one writes them all, TAP version 14 with a
    // subtest per unit and JUnit with a testsuite per unit, and its exit code is theirs. Before
    // open().
    void setUnitCount(int count);
    // Unit `index` (from 0) ended, its report finished: its subtest is written, named `name`,
    // as soon as those of the units before it are.
    void unitEnded(int index, const QString &name, const QByteArray &tap, const RunReport &unit);

    // Opens the reports: TAP to `tapPath` ("-": standard output; empty: none), JUnit to
    // `junitPath` (empty: none). False when one cannot be opened, with the reason on stderr;
    // the run then ends at once, and finish() completes the other.
    bool open(const QString &tapPath, const QString &junitPath);
    // Called once when a report's reader goes away, so that the run ends; at once when it went
    // away before (the reader of a run of several units may take its first line and go).
    void setReaderGone(std::function<void()> readerGone);
    // Looks whether the reader of the TAP stream went away, for a run that writes it seldom (one
    // of several units, whose subtest is written when the unit ends).
    void checkReader();

    const QString &scriptName() const { return m_suite.scriptName; }

    // The unit, the station and the operator; unit.serial may change while the script runs.
    UnitIdentity &identity() { return m_identity; }
    const UnitIdentity &identity() const { return m_identity; }
    // Writes the record into `directory` when the run ends. False when the directory cannot
    // take it, with the reason on stderr; the run then ends at once.
    bool openRecord(const QString &directory);
    // The script's bytes as they are run, for the record's SHA-256.
    void setScript(const QByteArray &bytes);
    // The exchanges of the run, read when it ends; null once they are gone.
    void setStatistics(const ExchangeStatistics *statistics) { m_statistics = statistics; }
    void setWireLog(const QString &path) { m_wireLog = path; }

    void plan(int testCount);
    // A line of log() or console output: a TAP comment, and the output of `test` in the JUnit
    // report (of the run when there is no test).
    void note(const QString &text, TestResult *test);
    // A value that `test` measured: a TAP comment now, the test's property and record later.
    void measured(const Measurement &measurement, TestResult &test);
    void testEnded(int number, const TestResult &test);
    // A test that the run ended before: skipped in the JUnit report, not in TAP (which bails out).
    void testNotRun(const QString &name);

    // An error outside the tests: on stderr at once; "Bail out!" in TAP, an error in JUnit; exit
    // code 2.
    void error(const TestProblem &problem);
    void error(const QString &message) { error(TestProblem{TestProblem::Kind::Error, message}); }
    // The run ends before its end: "Bail out! REASON"; `signalNumber` makes the exit code
    // 128 + its number, otherwise it is 2. Unless a test that it cut short `carries` the reason,
    // the JUnit report shows it as an error of the run. `outcome` is the record's.
    void endEarly(const QString &reason,
                  int signalNumber,
                  bool carried,
                  RunOutcome outcome = RunOutcome::Error);
    // Another output of the run (the wire log) could not be written: one line on stderr, exit 2.
    void outputFailed(const QString &what, const QString &reason);

    // Writes what is still due, completes the reports and returns the exit code.
    int finish();

    // After finish(): what the JUnit report shows, the outcome, and why the run ended early.
    const SuiteReport &suite() const { return m_suite; }
    RunOutcome outcome() const { return m_outcome; }
    const std::optional<QString> &earlyEnd() const { return m_earlyEnd; }
    int signalNumber() const { return m_signalNumber; }

private:
    // What a run of several units keeps of each unit's report.
    struct UnitPart
    {
        SuiteReport suite;
        int exitCode = kExitPassed;
        RunOutcome outcome = RunOutcome::Pass;
        std::optional<QString> earlyEnd;
        int signalNumber = 0;
    };

    void writeRecord();
    void writeEndedUnits();
    // Of a run of several units: why it ended early as a whole, and the exit code of them all.
    void endUnits();
    int unitsExitCode() const;

    bool writeTap(const QByteArray &bytes);
    void bailOutOnce(const QString &reason);
    void reportOutputFailure(const ReportOutput &output, const QString &option);

    std::ostream &m_diagnostics;
    SuiteReport m_suite;
    QElapsedTimer m_clock;
    std::unique_ptr<ReportOutput> m_tap;
    std::unique_ptr<ReportOutput> m_junit;
    TapWriter m_tapWriter;
    std::function<void()> m_readerGone;
    bool m_anyFailed = false;
    bool m_bailedOut = false;
    std::optional<QString> m_earlyEnd;
    int m_signalNumber = 0;
    bool m_outputFailed = false;
    bool m_finished = false;
    int m_exitCode = kExitPassed;
    // Of a unit in a run of several.
    bool m_unitPart = false;
    // Of a run of several units: each unit once it ended, its TAP lines until written.
    std::vector<std::optional<UnitPart>> m_units;
    std::vector<QByteArray> m_unitTap;
    std::vector<QString> m_unitNames;
    std::size_t m_nextUnitToWrite = 0;
    RunOutcome m_earlyOutcome = RunOutcome::Error;
    RunOutcome m_outcome = RunOutcome::Pass;
    UnitIdentity m_identity;
    std::optional<QString> m_recordDirectory;
    QByteArray m_scriptSha256;
    const ExchangeStatistics *m_statistics = nullptr;
    QString m_wireLog;
};

} // namespace drova
