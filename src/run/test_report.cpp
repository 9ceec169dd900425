#include "test_report.h"

#include <QXmlStreamWriter>

#include <ostream>

namespace drova {

namespace {

// TAP reads a line break as the end of a line; a name or message keeps to one.
QString oneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// XML 1.0 has no place for most control characters; a reply's bytes in a message show as
// their control pictures instead.
QString xmlText(const QString &text)
{
    constexpr char16_t kControlPictures = 0x2400;
    QString clean = text;
    for (QChar &c : clean) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            c = QChar(char16_t(kControlPictures + c.unicode()));
    }
    return clean;
}

QString where(const QString &scriptName, int line)
{
    return line > 0 ? scriptName + QLatin1Char(':') + QString::number(line) : scriptName;
}

} // namespace

TapWriter::TapWriter(std::ostream &out, QString scriptName)
    : m_out(&out)
    , m_scriptName(std::move(scriptName))
{}

void TapWriter::plan(int testCount)
{
    *m_out << "1.." << testCount << std::endl;
}

void TapWriter::result(int number, const TestResult &test)
{
    // "#" after the name would start a directive.
    QString name = oneLine(test.name);
    name.replace(QLatin1Char('#'), QStringLiteral("\\#"));
    *m_out << (test.passed() ? "ok " : "not ok ") << number << " - " << name.toStdString() << '\n';
    for (const TestFailure &failure : test.failures) {
        *m_out << "# " << where(m_scriptName, failure.line).toStdString() << ": "
               << oneLine(failure.message).toStdString() << '\n';
    }
    m_out->flush();
}

void TapWriter::comment(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        *m_out << "# " << oneLine(line).toStdString() << '\n';
    m_out->flush();
}

QByteArray
junitReport(const QString &suiteName, const QString &scriptName, const QList<TestResult> &results)
{
    int failures = 0;
    double seconds = 0;
    for (const TestResult &test : results) {
        failures += test.passed() ? 0 : 1;
        seconds += test.seconds;
    }
    const auto time = [](double value) {
        return QString::number(value, 'f', 3);
    };

    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("testsuite"));
    writer.writeAttribute(QStringLiteral("name"), xmlText(suiteName));
    writer.writeAttribute(QStringLiteral("tests"), QString::number(results.size()));
    writer.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    writer.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    writer.writeAttribute(QStringLiteral("time"), time(seconds));
    for (const TestResult &test : results) {
        writer.writeStartElement(QStringLiteral("testcase"));
        writer.writeAttribute(QStringLiteral("name"), xmlText(test.name));
        writer.writeAttribute(QStringLiteral("classname"), suiteName);
        writer.writeAttribute(QStringLiteral("time"), time(test.seconds));
        for (const TestFailure &failure : test.failures) {
            writer.writeStartElement(QStringLiteral("failure"));
            writer.writeAttribute(QStringLiteral("message"), xmlText(failure.message));
            writer.writeCharacters(
                xmlText(where(scriptName, failure.line) + QStringLiteral(": ") + failure.message));
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

} // namespace drova
