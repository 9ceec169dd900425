// SPDX-License-Identifier: GPL-3.0-or-later
// The reports of a run's tests: a suite, and how TAP and JUnit write it.
#include "test_report.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <QXmlStreamWriter>

#include <algorithm>

namespace drova {

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;
// Added to a C0 control character's code (0x00 to 0x1F), this gives that character's symbol in
// Unicode's Control Pictures block: 0x0D becomes 0x240D.
constexpr char16_t kControlPictures = 0x2400;
// U+FFFE and U+FFFF, the only UTF-16 code units at or above this value, are the non-characters
// that validText replaces.
constexpr char16_t kFirstNonCharacter = 0xFFFE;
// Times are written with three decimals, rounded: 1.23456 seconds becomes "1.235".
constexpr int kTimeDecimals = 3;
// The Ant form of a JUnit timestamp: local time, no zone.
const QString kTimestampFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// UTF-16 that every encoder takes: a lone surrogate and a non-character are U+FFFD.
QString validText(const QString &text)
{
    QString valid = text;
    for (qsizetype i = 0; i < valid.size(); ++i) {
        const QChar c = valid.at(i);
        // A high surrogate followed by a low one is a valid pair, so both are kept and the index
        // steps past the low one.
        if (c.isHighSurrogate() && i + 1 < valid.size() && valid.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // What is left is a lone high or low surrogate or U+FFFE/U+FFFF, and it becomes U+FFFD, so
        // the string keeps its length.
        if (c.isSurrogate() || c.unicode() >= kFirstNonCharacter)
            valid[i] = QChar(kReplacementCharacter);
    }
    return valid;
}

// TAP reads a line break as the end of a line; a name or message keeps to one.
QString oneLine(const QString &text)
{
    // Invalid UTF-16 is replaced first, then each CR and each LF becomes a space, so "a", CR, LF,
    // "b" gives "a  b" with two spaces; tabs are left as they are.
    QString line = validText(text);
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString where(const QString &scriptName, int line)
{
    // A line of 0 or less means not known and gives just the name; otherwise "t.js" and 12 give
    // "t.js:12".
    return line > 0 ? scriptName + QLatin1Char(':') + QString::number(line) : scriptName;
}

// A JSON value as text: a string as it is, anything else as JSON writes it.
QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // QJsonDocument holds only an array or an object, so the value is wrapped in a one-element
    // array and the compact brackets are cut off: 3.5 gives "[3.5]" and then "3.5".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString seconds(double value)
{
    return QString::number(value, 'f', kTimeDecimals);
}

// The problem with its stack, as the text of a failure or error element.
QString problemText(const QString &scriptName, const TestProblem &problem)
{
    // The first line is problemLine's "file:line: message", then each stack frame indented two
    // spaces; stackLines gives none for a stack of fewer than two frames.
    QStringList lines{problemLine(scriptName, problem)};
    for (const QString &frame : stackLines(scriptName, problem))
        lines << QStringLiteral("  ") + frame;
    return lines.join(QLatin1Char('\n'));
}

void writeProblem(QXmlStreamWriter &writer, const QString &scriptName, const TestProblem &problem)
{
    // A problem of Kind::Error becomes an error element and any other a failure; the attribute
    // holds only the message, and the text holds the location and stack.
    writer.writeStartElement(problem.kind == TestProblem::Kind::Error ? QStringLiteral("error")
                                                                      : QStringLiteral("failure"));
    writer.writeAttribute(QStringLiteral("message"), reportText(problem.message));
    writer.writeCharacters(reportText(problemText(scriptName, problem)));
    writer.writeEndElement();
}

void writeOutput(QXmlStreamWriter &writer, const QStringList &output)
{
    // No system-out element when nothing was written; otherwise the lines are joined and a final
    // line break is added.
    if (output.isEmpty())
        return;
    writer.writeTextElement(QStringLiteral("system-out"),
                            reportText(output.join(QLatin1Char('\n')) + QLatin1Char('\n')));
}

// A measurement as properties of its testcase: NAME is the value, NAME.unit, NAME.min,
// NAME.max, NAME.equals and NAME.oneOf what it has of them, NAME.verdict "pass", "fail" or
// "unset".
void writeProperties(QXmlStreamWriter &writer, const QList<Measurement> &measurements)
{
    // A test that measured nothing gets no properties element at all.
    if (measurements.isEmpty())
        return;
    const auto property = [&writer](const QString &name, const QString &value) {
        writer.writeEmptyElement(QStringLiteral("property"));
        writer.writeAttribute(QStringLiteral("name"), reportText(name));
        writer.writeAttribute(QStringLiteral("value"), reportText(value));
    };
    writer.writeStartElement(QStringLiteral("properties"));
    for (const Measurement &measurement : measurements) {
        const QString &name = measurement.name;
        // The JSON form supplies the value and limits already in JSON shape; the unit and the
        // verdict come from the fields instead.
        const QJsonObject json = measurement.toJson();
        property(name, jsonText(json.value(QStringLiteral("value"))));
        if (!measurement.unit.isEmpty())
            property(name + QStringLiteral(".unit"), measurement.unit);
        const QJsonObject limits = json.value(QStringLiteral("limits")).toObject();
        // The keys are looked up in this fixed order, so the properties come as min, max, equals,
        // oneOf; a key absent from the limits writes nothing.
        for (const char *key : {"min", "max", "equals", "oneOf"}) {
            if (limits.contains(QLatin1String(key)))
                property(name + QLatin1Char('.') + QLatin1String(key),
                         jsonText(limits.value(QLatin1String(key))));
        }
        property(name + QStringLiteral(".verdict"), measurement.verdictName());
    }
    writer.writeEndElement();
}

// One testcase; the order of its elements is the schema's: properties, skipped, errors,
// failures, output.
void writeTestCase(QXmlStreamWriter &writer, const SuiteReport &suite, const TestResult &test)
{
    writer.writeStartElement(QStringLiteral("testcase"));
    writer.writeAttribute(QStringLiteral("name"), reportText(test.name));
    writer.writeAttribute(QStringLiteral("classname"), reportText(suite.name));
    writer.writeAttribute(QStringLiteral("time"), seconds(test.seconds));
    writeProperties(writer, test.measurements);
    if (test.skipped)
        writer.writeEmptyElement(QStringLiteral("skipped"));
    // Two passes write every error before any failure, whatever their order in problems, to keep
    // the schema's element order.
    for (const TestProblem::Kind kind : {TestProblem::Kind::Error, TestProblem::Kind::Failure}) {
        for (const TestProblem &problem : test.problems) {
            if (problem.kind == kind)
                writeProblem(writer, suite.scriptName, problem);
        }
    }
    writeOutput(writer, test.output);
    writer.writeEndElement();
}

struct SuiteCounts
{
    int tests = 0;
    int failures = 0;
    int errors = 0;
    int skipped = 0;
};

// Each test counts in one bucket at most: skipped first, then errors (any problem of Kind::Error),
// then failures. So a test with both an error and a failure counts only as an error.
SuiteCounts suiteCounts(const SuiteReport &suite)
{
    SuiteCounts counts;
    for (const TestResult &test : suite.tests) {
        if (test.skipped)
            ++counts.skipped;
        else if (test.hasError())
            ++counts.errors;
        else if (!test.passed())
            ++counts.failures;
    }
    counts.tests = static_cast<int>(suite.tests.size());
    // The errors outside the tests are one testcase more.
    if (!suite.errors.isEmpty()) {
        ++counts.tests;
        ++counts.errors;
    }
    return counts;
}

void writeCounts(QXmlStreamWriter &writer, const SuiteCounts &counts)
{
    writer.writeAttribute(QStringLiteral("tests"), QString::number(counts.tests));
    writer.writeAttribute(QStringLiteral("failures"), QString::number(counts.failures));
    writer.writeAttribute(QStringLiteral("errors"), QString::number(counts.errors));
    writer.writeAttribute(QStringLiteral("skipped"), QString::number(counts.skipped));
}

void writeSuite(QXmlStreamWriter &writer, const SuiteReport &suite)
{
    writer.writeStartElement(QStringLiteral("testsuite"));
    writer.writeAttribute(QStringLiteral("name"), reportText(suite.name));
    writeCounts(writer, suiteCounts(suite));
    writer.writeAttribute(QStringLiteral("time"), seconds(suite.seconds));
    // The local start time is formatted without a zone, as kTimestampFormat gives it.
    writer.writeAttribute(QStringLiteral("timestamp"), suite.started.toString(kTimestampFormat));
    writer.writeAttribute(QStringLiteral("hostname"), reportText(suite.hostname));
    for (const TestResult &test : suite.tests)
        writeTestCase(writer, suite, test);
    if (!suite.errors.isEmpty()) {
        // The first member of TestResult is its name, so this testcase is named after the script's
        // file name and holds every suite error as its problems.
        TestResult errorCase{suite.scriptName};
        errorCase.problems = suite.errors;
        writeTestCase(writer, suite, errorCase);
    }
    // Output written outside the tests comes after all the testcases, inside the testsuite.
    writeOutput(writer, suite.output);
    writer.writeEndElement();
}

} // namespace

bool TestResult::hasError() const
{
    return std::any_of(problems.begin(), problems.end(), [](const TestProblem &problem) {
        return problem.kind == TestProblem::Kind::Error;
    });
}

QString reportText(const QString &text)
{
    QString clean = validText(text);
    for (QChar &c : clean) {
        // Each control character below space, other than tab and line feed, becomes its visible
        // picture: CR becomes U+240D, so it can't end a line or reach the XML raw.
        if (c.unicode() < u' ' && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            c = QChar(char16_t(kControlPictures + c.unicode()));
    }
    return clean;
}

QString problemLine(const QString &scriptName, const TestProblem &problem)
{
    return where(scriptName, problem.line) + QStringLiteral(": ") + problem.message;
}

QStringList stackLines(const QString &scriptName, const TestProblem &problem)
{
    QStringList lines;
    // A stack of zero or one frame gives no lines at all.
    if (problem.stack.size() < 2)
        return lines;
    for (const ScriptFrame &frame : problem.stack) {
        const QString place = where(scriptName, frame.line);
        // A named frame reads "at fn (t.js:12)" and an anonymous one "at t.js:12".
        lines << (frame.function.isEmpty()
                      ? QStringLiteral("at ") + place
                      : QStringLiteral("at %1 (%2)").arg(frame.function, place));
    }
    return lines;
}

SuiteReport runSuite(const QString &scriptPath)
{
    const QFileInfo script(scriptPath);
    SuiteReport suite;
    // completeBaseName drops only the last suffix: "a.b.js" names the suite "a.b", and scriptName
    // keeps "a.b.js". The start time and host are taken now, and seconds stays 0 for the caller to
    // fill.
    suite.name = script.completeBaseName();
    suite.scriptName = script.fileName();
    suite.started = QDateTime::currentDateTime();
    suite.hostname = QSysInfo::machineHostName();
    return suite;
}

TapWriter::TapWriter(Sink sink, QString scriptName)
    : m_sink(std::move(sink))
    , m_scriptName(std::move(scriptName))
{}

void TapWriter::line(const QString &text)
{
    // Each call hands the sink exactly one UTF-8 line with its line break.
    m_sink(text.toUtf8() + '\n');
}

void TapWriter::plan(int testCount)
{
    line(QStringLiteral("1..%1").arg(testCount));
}

void TapWriter::version(int version)
{
    line(QStringLiteral("TAP version %1").arg(version));
}

void TapWriter::point(int number, bool ok, const QString &name)
{
    // A backslash escapes; "#" after the name would start a directive.
    QString escaped = oneLine(name);
    // Backslashes are doubled before each '#' is escaped, so the name a#b\c becomes a\#b\\c; in
    // the other order, the backslash added by each '#' escape would be doubled too.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('#'), QStringLiteral("\\#"));
    // The number and name go into one two-argument arg(), so a '%' followed by digits in the name
    // is not taken as a placeholder.
    line((ok ? QStringLiteral("ok %1 - %2") : QStringLiteral("not ok %1 - %2"))
             .arg(QString::number(number), escaped));
}

void TapWriter::subtest(const QString &name, const QByteArray &childLines)
{
    comment(QStringLiteral("Subtest: ") + name);
    constexpr char kIndent[] = "    ";
    QByteArray indented;
    // Each child line is indented four spaces; empty lines are dropped, including the one after
    // the last line break, and the block goes to the sink in one call.
    for (const QByteArray &child : childLines.split('\n')) {
        if (!child.isEmpty())
            indented += kIndent + child + '\n';
    }
    m_sink(indented);
}

void TapWriter::result(int number, const TestResult &test)
{
    // The ok line follows passed(), so a skipped test is written "not ok". Each problem then
    // follows as a "#" line, and its frames as more deeply indented ones.
    point(number, test.passed(), test.name);
    for (const TestProblem &problem : test.problems) {
        line(QStringLiteral("# ") + oneLine(problemLine(m_scriptName, problem)));
        for (const QString &frame : stackLines(m_scriptName, problem))
            line(QStringLiteral("#   ") + oneLine(frame));
    }
}

void TapWriter::comment(const QString &text)
{
    // The text is split on line feeds first, so each line of a note gets its own "# ", and oneLine
    // turns any CR left over into a space.
    for (const QString &part : text.split(QLatin1Char('\n')))
        line(QStringLiteral("# ") + oneLine(part));
}

void TapWriter::bailOut(const QString &reason)
{
    line(QStringLiteral("Bail out! ") + oneLine(reason));
}

QByteArray junitReport(const SuiteReport &suite)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    // Auto-formatting indents the XML that the writer puts into xml, which is complete once the
    // document is ended.
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writeSuite(writer, suite);
    writer.writeEndDocument();
    return xml;
}

QByteArray junitReports(const QString &name, const QList<SuiteReport> &suites)
{
    SuiteCounts total;
    double time = 0;
    for (const SuiteReport &suite : suites) {
        const SuiteCounts counts = suiteCounts(suite);
        total.tests += counts.tests;
        total.failures += counts.failures;
        total.errors += counts.errors;
        total.skipped += counts.skipped;
        // The time is the longest suite's seconds, not the sum: suites of 2.0 and 3.5 seconds give
        // 3.5.
        time = std::max(time, suite.seconds);
    }
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("testsuites"));
    writer.writeAttribute(QStringLiteral("name"), reportText(name));
    writeCounts(writer, total);
    // The units ran at the same time: the run took as long as the longest.
    writer.writeAttribute(QStringLiteral("time"), seconds(time));
    for (const SuiteReport &suite : suites)
        writeSuite(writer, suite);
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

} // namespace drova
