// SPDX-License-Identifier: GPL-3.0-or-later
// What a finished run of a program left, and the reports it wrote read back.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <optional>
#include <string>

namespace drova::test {

// What a finished run of a program left: its exit code (-1 when a signal ended it) and streams.
struct ProgramRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ProgramRun finishProgram(QProcess &process, int timeoutMs)
{
    process.waitForFinished(timeoutMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(),
            process.readAllStandardError()};
}

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The records of a wire log, one JSON object a line.
inline QList<QJsonObject> wireLogRecords(const QString &path)
{
    QList<QJsonObject> records;
    for (const QByteArray &line : readFile(path).split('\n')) {
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

// A JUnit report as a CI server reads it, its counts checked against its elements.
struct JunitSummary
{
    // Well-formed, and its counts are those of its elements; else `problem` says why not.
    bool valid = false;
    QString problem;
    QString name;
    int tests = 0;
    int failures = 0;
    int errors = 0;
    int skipped = 0;
    // "name" for each testcase, "failure MESSAGE" or "error MESSAGE" for each problem, and
    // "skipped", in order.
    QStringList elements;

    // "TESTS FAILURES ERRORS SKIPPED"
    QString counts() const
    {
        return QStringLiteral("%1 %2 %3 %4").arg(tests).arg(failures).arg(errors).arg(skipped);
    }
};

// Each testsuite of a report, whether it is the document or one of its testsuites. A report
// that is not well-formed is one invalid summary that says why.
inline QList<JunitSummary> readJunitSuites(const QByteArray &xml)
{
    QList<JunitSummary> suites;
    QXmlStreamReader reader(xml);
    int cases = 0;
    int failed = 0;
    int erred = 0;
    int skipped = 0;
    bool caseFailed = false;
    bool caseErred = false;
    bool caseSkipped = false;
    const auto endSuite = [&] {
        JunitSummary &summary = suites.last();
        const QString counted
            = QStringLiteral("%1 %2 %3 %4").arg(cases).arg(failed).arg(erred).arg(skipped);
        if (summary.problem.isEmpty() && summary.counts() != counted)
            summary.problem
                = QStringLiteral("declares %1, holds %2").arg(summary.counts(), counted);
        summary.valid = summary.problem.isEmpty();
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("testcase")) {
            skipped += caseSkipped ? 1 : 0;
            erred += !caseSkipped && caseErred ? 1 : 0;
            failed += !caseSkipped && !caseErred && caseFailed ? 1 : 0;
        }
        if (reader.isEndElement() && reader.name() == QLatin1String("testsuite"))
            endSuite();
        if (!reader.isStartElement())
            continue;
        const auto attribute = [&reader](const char *name) {
            return reader.attributes().value(QLatin1String(name)).toString();
        };
        const QStringView name = reader.name();
        if (name == QLatin1String("testsuite")) {
            suites.append(JunitSummary{});
            JunitSummary &summary = suites.last();
            cases = failed = erred = skipped = 0;
            summary.name = attribute("name");
            summary.tests = attribute("tests").toInt();
            summary.failures = attribute("failures").toInt();
            summary.errors = attribute("errors").toInt();
            summary.skipped = attribute("skipped").toInt();
            if (attribute("timestamp").isEmpty() || attribute("hostname").isEmpty())
                summary.problem = QStringLiteral("no timestamp or hostname");
        } else if (suites.isEmpty()) {
            continue;
        } else if (name == QLatin1String("testcase")) {
            ++cases;
            caseFailed = caseErred = caseSkipped = false;
            suites.last().elements << attribute("name");
            if (attribute("time").isEmpty())
                suites.last().problem = QStringLiteral("a testcase without time");
        } else if (name == QLatin1String("failure") || name == QLatin1String("error")) {
            (name == QLatin1String("error") ? caseErred : caseFailed) = true;
            suites.last().elements << name.toString() + QLatin1Char(' ') + attribute("message");
        } else if (name == QLatin1String("skipped")) {
            caseSkipped = true;
            suites.last().elements << QStringLiteral("skipped");
        }
    }
    if (reader.hasError() || suites.isEmpty()) {
        JunitSummary broken;
        broken.problem = reader.hasError() ? reader.errorString() : QStringLiteral("no testsuite");
        return {broken};
    }
    return suites;
}

// A report of one testsuite.
inline JunitSummary readJunit(const QByteArray &xml)
{
    const QList<JunitSummary> suites = readJunitSuites(xml);
    if (suites.size() == 1)
        return suites.first();
    JunitSummary summary;
    summary.problem = QStringLiteral("%1 testsuites").arg(suites.size());
    return summary;
}

// Whether `lines` are lines of `text`, in this order (others may come between).
inline bool linesInOrder(const QByteArray &text, const QStringList &lines, QString *missing)
{
    qsizetype next = 0;
    for (const QByteArray &line : text.split('\n')) {
        if (next < lines.size() && QString::fromUtf8(line) == lines[next])
            ++next;
    }
    if (next < lines.size() && missing)
        *missing = lines[next];
    return next == lines.size();
}

// The lock file that Qt Serial Port keeps for the device at `devicePath`, if there is one now:
// in the first of these directories that can be written.
inline std::optional<QString> lockFile(const std::string &devicePath)
{
    static const QStringList directories{QStringLiteral("/var/lock"),
                                         QStringLiteral("/etc/locks"),
                                         QStringLiteral("/var/spool/locks"),
                                         QStringLiteral("/var/spool/uucp"),
                                         QStringLiteral("/tmp"),
                                         QStringLiteral("/var/tmp"),
                                         QStringLiteral("/var/lock/lockdev"),
                                         QStringLiteral("/run/lock")};
    QString name = QString::fromStdString(devicePath).mid(QStringLiteral("/dev/").size());
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &directory : directories) {
        const QString path = directory + QStringLiteral("/LCK..") + name;
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

} // namespace drova::test
