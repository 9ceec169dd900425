#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <iosfwd>

namespace drova {

// One failure of a test: what went wrong and where in the script (0: not known).
struct TestFailure
{
    QString message;
    int line = 0;
};

struct TestResult
{
    QString name;
    QList<TestFailure> failures;
    double seconds = 0;

    bool passed() const { return failures.isEmpty(); }
};

// The Test Anything Protocol on a stream: the plan first, then one line per test as it ends,
// a failed test followed by "#" lines with its failures.
class TapWriter
{
public:
    TapWriter(std::ostream &out, QString scriptName);

    void plan(int testCount);
    void result(int number, const TestResult &test);
    // A note between the tests, as a "#" line.
    void comment(const QString &text);

private:
    std::ostream *m_out;
    QString m_scriptName;
};

// A JUnit XML report: one testsuite named after the script, one testcase per test, each
// failure a failure element whose text names the script's file and line.
QByteArray
junitReport(const QString &suiteName, const QString &scriptName, const QList<TestResult> &results);

} // namespace drova
