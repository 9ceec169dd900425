// SPDX-License-Identifier: GPL-3.0-or-later
// The reports of a run's tests: a suite, and how TAP and JUnit write it.
#pragma once

#include "unit_result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace drova {

// A suite named after the script at `scriptPath`, started now on this host.
SuiteReport runSuite(const QString &scriptPath);

// Text as XML 1.0 and UTF-8 can carry it: a lone surrogate and a non-character become U+FFFD,
// a control character its control picture; tab and line feed stay.
QString reportText(const QString &text);

// A problem in one line: "eol.js:9: X at 0".
QString problemLine(const QString &scriptName, const TestProblem &problem);
// The problem's stack, a line per function: "at check (eol.js:3)".
QStringList stackLines(const QString &scriptName, const TestProblem &problem);

// The Test Anything Protocol: the plan first, then one line per test as it ends, a failed test
// followed by "#" lines with its problems; "Bail out!" when the run cannot go on.
class TapWriter
{
public:
    using Sink = std::function<void(const QByteArray &bytes)>;

    TapWriter(Sink sink, QString scriptName);

    // "TAP version 13", the first line of a stream with subtests.
    void version(int version);
    void plan(int testCount);
    void result(int number, const TestResult &test);
    // "ok N - NAME" or "not ok N - NAME", nothing after it.
    void point(int number, bool ok, const QString &name);
    // "# Subtest: NAME" and the child's lines, indented by four spaces; its test point follows.
    void subtest(const QString &name, const QByteArray &childLines);
    // A note, as "#" lines.
    void comment(const QString &text);
    void bailOut(const QString &reason);

private:
    void line(const QString &text);

    Sink m_sink;
    QString m_scriptName;
};

// A JUnit XML report: one testsuite named after the script, one testcase per test with its
// measurements as properties, failures, errors, output and time, and the errors outside the
// tests as one testcase more.
QByteArray junitReport(const SuiteReport &suite);
// Several suites, one a unit, in one testsuites document named `name`.
QByteArray junitReports(const QString &name, const QList<SuiteReport> &suites);

} // namespace drova
