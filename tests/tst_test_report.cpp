// SPDX-License-Identifier: GPL-3.0-or-later
// The reports' own rules: any text makes well-formed XML and one TAP line, and a report path is
// written the way its kind allows.
#include "measurement.h"
#include "report_output.h"
#include "run_reports.h"
#include "test_report.h"

#include <QJSEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace drova;
using namespace drova::test;

namespace {

// Length of the long-text row; the expected text equals the input, so text this long is written
// out whole.
constexpr qsizetype kLongName = 10000;
// U+FFFD, which the report shows in place of any code unit that XML cannot hold.
constexpr char16_t kReplacement = 0xFFFD;

// Builds a string from the given UTF-16 code units one at a time, without decoding them, so the
// non-characters 0xFFFE and 0xFFFF can be put in.
QString utf16(std::initializer_list<char16_t> units)
{
    QString text;
    for (const char16_t unit : units)
        text += QChar(unit);
    return text;
}

} // namespace

class TestTestReport : public QObject
{
    Q_OBJECT

private slots:
    void awkwardTextMakesWellFormedReports_data();
    void awkwardTextMakesWellFormedReports();
    void outputKinds_data();
    void outputKinds();
    void linkedReportReplacesItsTarget();
    void measurementsAreTheirTestsProperties();
};

void TestTestReport::awkwardTextMakesWellFormedReports_data()
{
    QTest::addColumn<QString>("text");
    // What the JUnit report shows of it.
    QTest::addColumn<QString>("shown");

    // Outside the Basic Multilingual Plane, so QString stores it as a surrogate pair: left(1) is
    // the high half and right(1) the low half.
    const QString rocket = QString::fromUtf8("\U0001F680");
    QTest::newRow("lone high surrogate")
        << rocket.left(1) + QStringLiteral("x") << QString(QChar(kReplacement)) + "x";
    QTest::newRow("lone low surrogate")
        << QStringLiteral("x") + rocket.right(1) << "x" + QString(QChar(kReplacement));
    // Each half alone is replaced, even when both stand together in the wrong order; only the
    // whole pair passes unchanged.
    QTest::newRow("surrogates in the wrong order")
        << rocket.right(1) + rocket.left(1)
        << QString(QChar(kReplacement)) + QString(QChar(kReplacement));
    QTest::newRow("whole pair") << rocket << rocket;
    QTest::newRow("non-characters") << utf16({0xFFFE, 0xFFFF}) << QString(2, QChar(kReplacement));
    // Control characters are shown as their Control Pictures, U+2400 plus the code: 0x1B becomes
    // U+241B and 0x00 becomes U+2400. A carriage return is pictured too, 0x0D becoming U+240D.
    QTest::newRow("control bytes") << utf16({u'a', 0x01, 0x1B, 0x0B, 0x0C, 0x00, u'\r'})
                                   << utf16({u'a', 0x2401, 0x241B, 0x240B, 0x240C, 0x2400, 0x240D});
    // "]]>" must come back unchanged from attributes and element text alike.
    QTest::newRow("end of a CDATA section") << QStringLiteral("a]]>b") << QStringLiteral("a]]>b");
    // Markup in the text is written as text, never taken as elements: the reader gives back the
    // same characters.
    QTest::newRow("markup") << QStringLiteral("<a href=\"x\">&amp;'</a>")
                            << QStringLiteral("<a href=\"x\">&amp;'</a>");
    QTest::newRow("10,000 characters")
        << QString(kLongName, QLatin1Char('n')) << QString(kLongName, QLatin1Char('n'));
}

void TestTestReport::awkwardTextMakesWellFormedReports()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    // The text goes everywhere it can reach: suite name, test name, both problem messages, the
    // test's output and the suite's own error and output.
    SuiteReport suite;
    suite.name = text;
    suite.scriptName = QStringLiteral("awkward.js");
    suite.started = QDateTime::currentDateTime();
    suite.hostname = QStringLiteral("host");
    TestResult awkward{text};
    awkward.problems << TestProblem{TestProblem::Kind::Failure, text, 3}
                     << TestProblem{TestProblem::Kind::Error, text, 4};
    awkward.output << text;
    suite.tests << awkward << TestResult{QStringLiteral("after")};
    // A problem of the suite, not of a test; the expected list below shows it written as a further
    // testcase named after the script.
    suite.errors << TestProblem{TestProblem::Kind::Error, text, 0};
    suite.output << text;

    // Read back with Qt's XML reader: every name and attribute as written, nothing lost after.
    QXmlStreamReader xml(junitReport(suite));
    // Records each element of interest in document order with its decoded attributes, so one
    // comparison checks content, order and escaping together.
    QStringList seen;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("testsuite")) {
            seen << "suite " + attributes.value(QLatin1String("name")).toString();
        } else if (xml.name() == QLatin1String("testcase")) {
            seen << "case " + attributes.value(QLatin1String("name")).toString() + " "
                        + attributes.value(QLatin1String("classname")).toString() + " "
                        + QString::number(attributes.size());
        } else if (xml.name() == QLatin1String("failure") || xml.name() == QLatin1String("error")) {
            seen << xml.name().toString() + " "
                        + attributes.value(QLatin1String("message")).toString();
        } else if (xml.name() == QLatin1String("system-out")) {
            seen << "out " + xml.readElementText();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The error comes before the failure though the failure was added first; each case has 3
    // attributes, with the suite's name as its class name, and the output text ends in a line
    // feed.
    QCOMPARE(seen,
             QStringList({"suite " + shown,
                          "case " + shown + " " + shown + " 3",
                          "error " + shown,
                          "failure " + shown,
                          "out " + shown + "\n",
                          "case after " + shown + " 3",
                          "case awkward.js " + shown + " 3",
                          "error " + shown,
                          "out " + shown + "\n"}));

    // TAP: one line for the result, one for each problem, all of it UTF-8.
    QByteArray tap;
    // The writer hands its bytes to this callback, so the TAP text gathers here.
    TapWriter writer([&tap](const QByteArray &bytes) { tap += bytes; }, QStringLiteral("a.js"));
    writer.result(1, awkward);
    // Three line feeds: the result line and one line for each of the two problems, even for text
    // holding a carriage return or other control characters.
    QCOMPARE(tap.count('\n'), 3);
    QVERIFY(tap.startsWith("not ok 1 - "));
    // Decoding and re-encoding gives back the same bytes only for valid UTF-8, so no lone
    // surrogate reached the output.
    QCOMPARE(QString::fromUtf8(tap).toUtf8(), tap);
}

// DIR, PIPE and FILEFD are replaced in the test by its temporary directory and by /dev/fd names of
// descriptors it opens, none of which exist before it runs.
void TestTestReport::outputKinds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<ReportOutput::Kind>("kind");

    QTest::newRow("standard output") << "-" << ReportOutput::Kind::StandardOutput;
    // Only a new file, a regular file or a link to one is replaced; a FIFO, a device or an open
    // descriptor is written in place, even a descriptor of a regular file.
    QTest::newRow("new file") << "DIR/new.xml" << ReportOutput::Kind::ReplacedFile;
    QTest::newRow("regular file") << "DIR/regular.xml" << ReportOutput::Kind::ReplacedFile;
    QTest::newRow("link to a regular file") << "DIR/link.xml" << ReportOutput::Kind::ReplacedFile;
    QTest::newRow("FIFO") << "DIR/fifo" << ReportOutput::Kind::InPlace;
    QTest::newRow("character device") << "/dev/null" << ReportOutput::Kind::InPlace;
    QTest::newRow("/dev/stdout") << "/dev/stdout" << ReportOutput::Kind::InPlace;
    // A process substitution names a pipe of the shell; so does /dev/stdout behind a file.
    QTest::newRow("descriptor of a pipe") << "PIPE" << ReportOutput::Kind::InPlace;
    QTest::newRow("descriptor of a regular file") << "FILEFD" << ReportOutput::Kind::InPlace;
}

void TestTestReport::outputKinds()
{
    QFETCH(QString, path);
    QFETCH(ReportOutput::Kind, kind);

    // Every row gets the same setup: regular.xml with content, link.xml pointing at it, a FIFO, a
    // pipe, and a read-only descriptor of regular.xml.
    QTemporaryDir dir;
    writeFile(dir, QStringLiteral("regular.xml"), "old");
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("regular.xml")),
                        dir.filePath(QStringLiteral("link.xml"))));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600),
             0);
    int pipeFds[2] = {-1, -1};
    QCOMPARE(::pipe(pipeFds), 0);
    const int fileFd
        = ::open(QFile::encodeName(dir.filePath(QStringLiteral("regular.xml"))).constData(),
                 O_RDONLY | O_CLOEXEC);
    path.replace(QStringLiteral("DIR"), dir.path());
    path.replace(QStringLiteral("PIPE"), QStringLiteral("/dev/fd/%1").arg(pipeFds[1]));
    path.replace(QStringLiteral("FILEFD"), QStringLiteral("/dev/fd/%1").arg(fileFd));
    // The kind is taken before the descriptors are closed, since a /dev/fd name refers to them
    // only while they are open.
    const ReportOutput::Kind found = outputKind(path);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::close(fileFd);
    QCOMPARE(found, kind);
}

void TestTestReport::linkedReportReplacesItsTarget()
{
    QTemporaryDir dir;
    const QString target = writeFile(dir, QStringLiteral("target.xml"), "old");
    // Mode 0640 is checked at the end: the replaced file keeps user read-write and group read, and
    // gains neither group write nor read for others.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    const QString link = dir.filePath(QStringLiteral("link.xml"));
    QVERIFY(QFile::link(target, link));

    QString error;
    // Opening already puts the given initial text into the target behind the link, before any
    // report is written.
    auto output = ReportOutput::open(link, "placeholder", error);
    QVERIFY2(output, qPrintable(error));
    QCOMPARE(readFile(target), QByteArray("placeholder"));
    QVERIFY(output->write("report"));
    QVERIFY(output->finish());
    // The link is still a link; the new content went to its target.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("report"));
    QCOMPARE(QFileInfo(target).permissions()
                 & (QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::WriteGroup
                    | QFile::ReadOther),
             QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    // Nothing else is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

void TestTestReport::measurementsAreTheirTestsProperties()
{
    QJSEngine engine;
    // The limits are wrapped in parentheses so that "{max: ...}" is evaluated as an object
    // literal; bare, JavaScript would parse the braces as a block. std::get throws if
    // readMeasurement gives anything other than a Measurement.
    const auto measured = [&engine](const char *name, const char *value, const char *limits) {
        return std::get<Measurement>(readMeasurement(
            QJSValue(QString::fromLatin1(name)),
            engine.evaluate(QString::fromLatin1(value)),
            engine.evaluate(QStringLiteral("(%1)").arg(QString::fromLatin1(limits)))));
    };
    SuiteReport suite;
    suite.name = QStringLiteral("eol");
    suite.started = QDateTime::currentDateTime();
    suite.hostname = QStringLiteral("station");
    TestResult test{QStringLiteral("travel")};
    test.measurements << measured("X travel", "395", "{max: 402, min: 398, unit: 'steps'}")
                      << measured("mode", "'half'", "{oneOf: ['half', 'full']}")
                      << measured("sum", "0.1 + 0.2", "{equals: 0.3}");
    suite.tests << test;

    QStringList properties;
    QXmlStreamReader reader(junitReport(suite));
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("property")) {
            properties << reader.attributes().value("name").toString() + u'='
                              + reader.attributes().value("value").toString();
        }
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // The unit, min and max come after the value in that order, not in the order the limits were
    // written. 395 is below 398, so X travel fails; 0.1 + 0.2 is written in full as
    // 0.30000000000000004, which is not 0.3, so sum fails; oneOf is written as a JSON array.
    QCOMPARE(properties,
             QStringList({"X travel=395",
                          "X travel.unit=steps",
                          "X travel.min=398",
                          "X travel.max=402",
                          "X travel.verdict=fail",
                          "mode=half",
                          "mode.oneOf=[\"half\",\"full\"]",
                          "mode.verdict=pass",
                          "sum=0.30000000000000004",
                          "sum.equals=0.3",
                          "sum.verdict=fail"}));
}

QTEST_GUILESS_MAIN(TestTestReport)
#include "tst_test_report.moc"
