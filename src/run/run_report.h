#pragma once

#include "report_output.h"
#include "test_report.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>

namespace drova {

// Exit codes of a run.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitError = 2;
// A run ended by a signal exits as shells report a program that the signal killed.
inline constexpr int kExitSignalBase = 128;

// The report writer: every run that got past its command line ends here, whatever ended it, and
// leaves its TAP stream, its JUnit report and its exit code in agreement. A failure, a time-out,
// an interruption or an error reaches all three; a report that cannot be written in full says so
// on stderr and makes the exit code 2.
class RunReport final
{
public:
    RunReport(const QString &scriptPath, std::ostream &diagnostics);
    ~RunReport();

    // Opens the reports: TAP to `tapPath` ("-": standard output; empty: none), JUnit to
    // `junitPath` (empty: none). False when one cannot be opened, with the reason on stderr;
    // the run then ends at once, and finish() completes the other.
    bool open(const QString &tapPath, const QString &junitPath);
    // Called once when a report's reader goes away, so that the run ends.
    void setReaderGone(std::function<void()> readerGone) { m_readerGone = std::move(readerGone); }

    const QString &scriptName() const { return m_suite.scriptName; }

    void plan(int testCount);
    // A line of log() or console output: a TAP comment, and the output of `test` in the JUnit
    // report (of the run when there is no test).
    void note(const QString &text, TestResult *test);
    void testEnded(int number, const TestResult &test);
    // A test that the run ended before: skipped in the JUnit report, not in TAP (which bails out).
    void testNotRun(const QString &name);

    // An error outside the tests: on stderr at once; "Bail out!" in TAP, an error in JUnit; exit
    // code 2.
    void error(const TestProblem &problem);
    void error(const QString &message) { error(TestProblem{TestProblem::Kind::Error, message}); }
    // The run ends before its end: "Bail out! REASON"; `signalNumber` makes the exit code
    // 128 + its number, otherwise it is 2. Unless a test that it cut short `carries` the reason,
    // the JUnit report shows it as an error of the run.
    void endEarly(const QString &reason, int signalNumber, bool carried);
    // Another output of the run (the wire log) could not be written: one line on stderr, exit 2.
    void outputFailed(const QString &what, const QString &reason);

    // Writes what is still due, completes the reports and returns the exit code.
    int finish();

private:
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
};

} // namespace drova
