#include "test_report.h"

#include <QXmlStreamWriter>

#include <algorithm>

namespace drova {

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kFirstNonCharacter = 0xFFFE;
constexpr int kTimeDecimals = 3;
// The Ant form of a JUnit timestamp: local time, no zone.
const QString kTimestampFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// UTF-16 that every encoder takes: a lone surrogate and a non-character are U+FFFD.
QString validText(const QString &text)
{
    QString valid = text;
    for (qsizetype i = 0; i < valid.size(); ++i) {
        const QChar c = valid.at(i);
        if (c.isHighSurrogate() && i + 1 < valid.size() && valid.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.unicode() >= kFirstNonCharacter)
            valid[i] = QChar(kReplacementCharacter);
    }
    return valid;
}

// TAP reads a line break as the end of a line; a name or message keeps to one.
QString oneLine(const QString &text)
{
    QString line = validText(text);
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString where(const QString &scriptName, int line)
{
    return line > 0 ? scriptName + QLatin1Char(':') + QString::number(line) : scriptName;
}

QString seconds(double value)
{
    return QString::number(value, 'f', kTimeDecimals);
}

// The problem with its stack, as the text of a failure or error element.
QString problemText(const QString &scriptName, const TestProblem &problem)
{
    QStringList lines{problemLine(scriptName, problem)};
    for (const QString &frame : stackLines(scriptName, problem))
        lines << QStringLiteral("  ") + frame;
    return lines.join(QLatin1Char('\n'));
}

void writeProblem(QXmlStreamWriter &writer, const QString &scriptName, const TestProblem &problem)
{
    writer.writeStartElement(problem.kind == TestProblem::Kind::Error ? QStringLiteral("error")
                                                                      : QStringLiteral("failure"));
    writer.writeAttribute(QStringLiteral("message"), reportText(problem.message));
    writer.writeCharacters(reportText(problemText(scriptName, problem)));
    writer.writeEndElement();
}

void writeOutput(QXmlStreamWriter &writer, const QStringList &output)
{
    if (output.isEmpty())
        return;
    writer.writeTextElement(QStringLiteral("system-out"),
                            reportText(output.join(QLatin1Char('\n')) + QLatin1Char('\n')));
}

// One testcase; the order of its elements is the schema's: skipped, errors, failures, output.
void writeTestCase(QXmlStreamWriter &writer,
                   const SuiteReport &suite,
                   const QString &name,
                   double time,
                   bool skipped,
                   const QList<TestProblem> &problems,
                   const QStringList &output)
{
    writer.writeStartElement(QStringLiteral("testcase"));
    writer.writeAttribute(QStringLiteral("name"), reportText(name));
    writer.writeAttribute(QStringLiteral("classname"), reportText(suite.name));
    writer.writeAttribute(QStringLiteral("time"), seconds(time));
    if (skipped)
        writer.writeEmptyElement(QStringLiteral("skipped"));
    for (const TestProblem::Kind kind : {TestProblem::Kind::Error, TestProblem::Kind::Failure}) {
        for (const TestProblem &problem : problems) {
            if (problem.kind == kind)
                writeProblem(writer, suite.scriptName, problem);
        }
    }
    writeOutput(writer, output);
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
    if (problem.stack.size() < 2)
        return lines;
    for (const ScriptFrame &frame : problem.stack) {
        const QString place = where(scriptName, frame.line);
        lines << (frame.function.isEmpty()
                      ? QStringLiteral("at ") + place
                      : QStringLiteral("at %1 (%2)").arg(frame.function, place));
    }
    return lines;
}

TapWriter::TapWriter(Sink sink, QString scriptName)
    : m_sink(std::move(sink))
    , m_scriptName(std::move(scriptName))
{}

void TapWriter::line(const QString &text)
{
    m_sink(text.toUtf8() + '\n');
}

void TapWriter::plan(int testCount)
{
    line(QStringLiteral("1..%1").arg(testCount));
}

void TapWriter::result(int number, const TestResult &test)
{
    // A backslash escapes; "#" after the name would start a directive.
    QString name = oneLine(test.name);
    name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    name.replace(QLatin1Char('#'), QStringLiteral("\\#"));
    line((test.passed() ? QStringLiteral("ok %1 - %2") : QStringLiteral("not ok %1 - %2"))
             .arg(QString::number(number), name));
    for (const TestProblem &problem : test.problems) {
        line(QStringLiteral("# ") + oneLine(problemLine(m_scriptName, problem)));
        for (const QString &frame : stackLines(m_scriptName, problem))
            line(QStringLiteral("#   ") + oneLine(frame));
    }
}

void TapWriter::comment(const QString &text)
{
    for (const QString &part : text.split(QLatin1Char('\n')))
        line(QStringLiteral("# ") + oneLine(part));
}

void TapWriter::bailOut(const QString &reason)
{
    line(QStringLiteral("Bail out! ") + oneLine(reason));
}

QByteArray junitReport(const SuiteReport &suite)
{
    int failures = 0;
    int errors = 0;
    int skipped = 0;
    for (const TestResult &test : suite.tests) {
        if (test.skipped)
            ++skipped;
        else if (test.hasError())
            ++errors;
        else if (!test.passed())
            ++failures;
    }
    const bool errorCase = !suite.errors.isEmpty();
    if (errorCase)
        ++errors;

    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("testsuite"));
    writer.writeAttribute(QStringLiteral("name"), reportText(suite.name));
    writer.writeAttribute(QStringLiteral("tests"),
                          QString::number(suite.tests.size() + (errorCase ? 1 : 0)));
    writer.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    writer.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    writer.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
    writer.writeAttribute(QStringLiteral("time"), seconds(suite.seconds));
    writer.writeAttribute(QStringLiteral("timestamp"), suite.started.toString(kTimestampFormat));
    writer.writeAttribute(QStringLiteral("hostname"), reportText(suite.hostname));
    for (const TestResult &test : suite.tests)
        writeTestCase(
            writer, suite, test.name, test.seconds, test.skipped, test.problems, test.output);
    if (errorCase)
        writeTestCase(writer, suite, suite.scriptName, 0, false, suite.errors, {});
    writeOutput(writer, suite.output);
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

} // namespace drova
