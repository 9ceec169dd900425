// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of drova-run for the production line on their own: measure()'s verdicts and what it
// refuses, the numbers it records exactly, the serial numbers that may name a file, and a
// record that never replaces another.
#include "exchange_statistics.h"
#include "json_schema.h"
#include "measurement.h"
#include "run_record.h"
#include "run_reports.h"
#include "serial_number.h"
#include "unit_result.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace drova;
using namespace drova::test;

namespace {

// measure() with the arguments that the script text gives, read as the runner reads them.
std::variant<Measurement, MeasurementError>
measureFrom(QJSEngine &engine, const QString &value, const QString &limits)
{
    // The value and limits are evaluated as one array literal, so they are real script values as
    // the runner gets them; a row that is no valid script ends the whole test program through
    // qFatal.
    const QJSValue arguments = engine.evaluate(QStringLiteral("[%1, %2]").arg(value, limits));
    if (arguments.isError())
        qFatal("%s", qPrintable(arguments.toString()));
    // Every measurement here is named "X travel", and each expected line and message starts with
    // that name.
    return readMeasurement(
        QJSValue(QStringLiteral("X travel")), arguments.property(0), arguments.property(1));
}

} // namespace

class TestProduction : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void refusals_data();
    void refusals();
    void declaredMeasurements_data();
    void declaredMeasurements();
    void numbersExactly_data();
    void numbersExactly();
    void serialNumbers_data();
    void serialNumbers();
    void recordNeverReplacesAnother();
    void schemaTakesARecordAndRefusesWhatIsWrong_data();
    void schemaTakesARecordAndRefusesWhatIsWrong();
};

// Each row: the value and limits as script text, the verdict, and the line the measurement writes.
void TestProduction::verdicts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("limits");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("line");

    // Both limits are inclusive: 398 and 402 pass, as the rows at the limits show.
    const QString window = "{min: 398, max: 402, unit: 'steps'}";
    QTest::newRow("inside") << "400" << window << true << "X travel 400 steps, limits 398 to 402";
    QTest::newRow("at the lower limit")
        << "398" << window << true << "X travel 398 steps, limits 398 to 402";
    QTest::newRow("at the upper limit")
        << "402" << window << true << "X travel 402 steps, limits 398 to 402";
    QTest::newRow("below") << "395" << window << false << "X travel 395 steps, limits 398 to 402";
    // 402.5 is 0.5 above the upper limit, so it fails: the value is not rounded before it is
    // compared.
    QTest::newRow("above") << "402.5" << window << false
                           << "X travel 402.5 steps, limits 398 to 402";
    // 1e9 is written as 1000000000, as JavaScript writes it; with min only, the line says "limit
    // at least".
    QTest::newRow("no upper limit")
        << "1e9"
        << "{min: 398}" << true << "X travel 1000000000, limit at least 398";
    QTest::newRow("no upper limit, below")
        << "-1"
        << "{min: 0}" << false << "X travel -1, limit at least 0";
    QTest::newRow("no lower limit")
        << "-1e9"
        << "{max: 5}" << true << "X travel -1000000000, limit at most 5";
    QTest::newRow("no lower limit, above")
        << "6"
        << "{max: 5, unit: 'ms'}" << false << "X travel 6 ms, limit at most 5";
    QTest::newRow("equals") << "400"
                            << "{equals: 400}" << true << "X travel 400, expected 400";
    // equals compares as === does: the string "400" against the number 400 fails, and a string is
    // written in quotes.
    QTest::newRow("equals, as === compares")
        << "'400'"
        << "{equals: 400}" << false << "X travel \"400\", expected 400";
    // No tolerance: 0.1 + 0.2 differs from 0.3 in its last bit and fails, and the line shows all
    // its digits.
    QTest::newRow("equals, not rounded")
        << "0.1 + 0.2"
        << "{equals: 0.3}" << false << "X travel 0.30000000000000004, expected 0.3";
    QTest::newRow("equals a text")
        << "'SIM-1.0'"
        << "{equals: 'SIM-1.0'}" << true << "X travel \"SIM-1.0\", expected \"SIM-1.0\"";
    QTest::newRow("one of") << "'half'"
                            << "{oneOf: ['full', 'half']}" << true
                            << "X travel \"half\", expected one of \"full\", \"half\"";
    QTest::newRow("none of") << "true"
                             << "{oneOf: [1, 'on']}" << false
                             << "X travel true, expected one of 1, \"on\"";
    // A string against numeric limits fails instead of being converted; the unit is still written
    // after it.
    QTest::newRow("text against numbers")
        << "'400'" << window << false << "X travel \"400\" steps, limits 398 to 402";
    QTest::newRow("nothing against numbers")
        << "undefined" << window << false << "X travel undefined steps, limits 398 to 402";
    QTest::newRow("NaN") << "NaN"
                         << "{min: 0}" << false << "X travel NaN, limit at least 0";
    // With undefined as the limits the value is only recorded and always passes, written as "no
    // limits".
    QTest::newRow("only recorded") << "'any'"
                                   << "undefined" << true << "X travel \"any\", no limits";
    // A quote inside a string value is escaped with a backslash in the line.
    QTest::newRow("a text with a quote")
        << "'a\"b'"
        << "{equals: 'x'}" << false << "X travel \"a\\\"b\", expected \"x\"";
}

void TestProduction::verdicts()
{
    QFETCH(QString, value);
    QFETCH(QString, limits);
    QFETCH(bool, passed);
    QFETCH(QString, line);

    QJSEngine engine;
    const auto read = measureFrom(engine, value, limits);
    // A refused read fails the row with the refusal's message.
    if (const auto *error = std::get_if<MeasurementError>(&read))
        QFAIL(qPrintable(error->message));
    const auto *measurement = std::get_if<Measurement>(&read);
    QCOMPARE(measurement->passed, passed);
    QCOMPARE(measurement->line(), line);
    // The record's verdict field says "pass" or "fail" as passed does.
    QCOMPARE(measurement->toJson().value("verdict").toString(), passed ? "pass" : "fail");
}

// Each row: a value and limits that measure() refuses, whether the refusal is a RangeError (else a
// TypeError), and its whole message.
void TestProduction::refusals_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("limits");
    QTest::addColumn<bool>("rangeError");
    QTest::addColumn<QString>("message");

    QTest::newRow("an object as the value")
        << "{x: 1}"
        << "{min: 0}" << false
        << "measure: X travel: the value must be a number, a string or a boolean, not an object";
    QTest::newRow("limits that are no object")
        << "1"
        << "[0, 5]" << false
        << "measure: X travel: the limits must be an object, not an "
           "array";
    QTest::newRow("a misspelt limit")
        << "1"
        << "{mni: 0}" << false
        << "measure: X travel: unknown limit 'mni' (it takes min, max, equals, oneOf, unit)";
    QTest::newRow("a limit that is text")
        << "1"
        << "{min: '0'}" << false << "measure: X travel: min must be a number, not \"0\"";
    // A value of the right type but out of range (Infinity, min above max) raises a RangeError; a
    // wrong type or name raises a TypeError.
    QTest::newRow("an endless limit") << "1"
                                      << "{max: Infinity}" << true
                                      << "measure: X travel: max must be finite, not "
                                         "Infinity";
    QTest::newRow("limits crossed")
        << "1"
        << "{min: 5, max: 1}" << true << "measure: X travel: min 5 is above max 1";
    // Limits come from one family only: {min, max}, {equals} or {oneOf}; mixing two is refused.
    QTest::newRow("two kinds of limits")
        << "1"
        << "{min: 0, equals: 1}" << false
        << "measure: X travel: the limits are {min, max}, {equals} or {oneOf}, not two";
    QTest::newRow("nothing to be one of")
        << "1"
        << "{oneOf: []}" << false
        << "measure: X travel: oneOf must be an array of at least one value, not an array";
    QTest::newRow("an object to be one of")
        << "1"
        << "{oneOf: [1, {}]}" << false
        << "measure: X travel: oneOf must hold finite numbers, strings or booleans, not an object";
    QTest::newRow("a unit that is no text")
        << "1"
        << "{unit: 5}" << false << "measure: X travel: unit must be a string, not 5";
    QTest::newRow("an object to equal")
        << "1"
        << "{equals: null}" << false
        << "measure: X travel: equals must be a number, a string or a boolean, not null";
    // A limit named but undefined (a misspelt variable) or null would pass every value.
    QTest::newRow("an undefined minimum")
        << "123456"
        << "{min: undefined, max: undefined}" << false
        << "measure: X travel: min must be a number, not undefined";
    // Null is refused as undefined is, so a limit is never silently absent.
    QTest::newRow("a null maximum")
        << "1"
        << "{max: null}" << false << "measure: X travel: max must be a number, not null";
    QTest::newRow("nothing to equal")
        << "1"
        << "{equals: undefined}" << false
        << "measure: X travel: equals must be a number, a string or a boolean, not undefined";
    QTest::newRow("undefined to be one of")
        << "1"
        << "{oneOf: undefined}" << false
        << "measure: X travel: oneOf must be an array of at least one value, not undefined";
}

void TestProduction::refusals()
{
    QFETCH(QString, value);
    QFETCH(QString, limits);
    QFETCH(bool, rangeError);
    QFETCH(QString, message);

    QJSEngine engine;
    const auto read = measureFrom(engine, value, limits);
    const auto *error = std::get_if<MeasurementError>(&read);
    // A value that was taken fails the row with "taken".
    if (!error)
        QFAIL("taken");
    QCOMPARE(error->type, rangeError ? QJSValue::RangeError : QJSValue::TypeError);
    // The message is compared whole, not as a prefix.
    QCOMPARE(error->message, message);
}

// Each row: the options of test() as script text, and the declared names joined by "|" or the
// whole refusal.
void TestProduction::declaredMeasurements_data()
{
    QTest::addColumn<QString>("options");
    // The names, joined by "|"; or the TypeError's message.
    QTest::addColumn<QString>("declared");

    // No options, or options without measurements, declare nothing, which joins to an empty
    // string.
    QTest::newRow("none") << "undefined"
                          << "";
    QTest::newRow("no list") << "{}"
                             << "";
    QTest::newRow("two") << "{measurements: ['X travel', 'firmware']}"
                         << "X travel|firmware";
    QTest::newRow("options that are no object")
        << "['X travel']"
        << "test: the options must be an object, not an array";
    QTest::newRow("a misspelt option")
        << "{measurement: ['x']}"
        << "test: unknown option 'measurement' (it takes measurements)";
    QTest::newRow("one name, no list") << "{measurements: 'x'}"
                                       << "test: measurements must be an array of names, not \"x\"";
    QTest::newRow("a name that is empty")
        << "{measurements: ['']}"
        << "test: measurements must be an array of names, not one that holds \"\"";
    QTest::newRow("a name twice") << "{measurements: ['x', 'x']}"
                                  << "test: measurements: \"x\" is named twice";
}

void TestProduction::declaredMeasurements()
{
    QFETCH(QString, options);
    QFETCH(QString, declared);

    QJSEngine engine;
    // The parentheses make "{}" an object literal and not an empty block of statements.
    const auto read = drova::declaredMeasurements(engine.evaluate("(" + options + ")"));
    // The variant holds a QString on a refusal and the list of names otherwise.
    if (const auto *error = std::get_if<QString>(&read))
        QCOMPARE(*error, declared);
    else
        QCOMPARE(std::get<QStringList>(read).join(u'|'), declared);
}

// Each row: a number as script text and the text JavaScript writes for it.
void TestProduction::numbersExactly_data()
{
    QTest::addColumn<QString>("value");
    // As JavaScript writes it.
    QTest::addColumn<QString>("text");

    QTest::newRow("a sum that is not 0.3") << "0.1 + 0.2"
                                           << "0.30000000000000004";
    QTest::newRow("beyond 1e21, the exponent form") << "1e21"
                                                    << "1e+21";
    // 2^53 + 2 is a double that JavaScript writes exactly as 9007199254740994.
    QTest::newRow("beyond 2^53") << "Math.pow(2, 53) + 2"
                                 << "9007199254740994";
    // 5e-324 is the least positive double, a subnormal one; it must survive the trip through JSON.
    QTest::newRow("the least number") << "5e-324"
                                      << "5e-324";
    QTest::newRow("a small negative fraction") << "-1.5e-7"
                                               << "-1.5e-7";
    QTest::newRow("a third") << "1 / 3"
                             << "0.3333333333333333";
}

void TestProduction::numbersExactly()
{
    QFETCH(QString, value);
    QFETCH(QString, text);

    QJSEngine engine;
    // The value is evaluated once more here, to have the exact double to compare bit by bit below.
    const double given = engine.evaluate(value).toNumber();
    // The minimum -1e300 lets every row's value pass, so the read is a Measurement and std::get
    // does not throw.
    const auto read = measureFrom(engine, value, "{min: -1e300}");
    const auto &measurement = std::get<Measurement>(read);
    QCOMPARE(measurement.valueText, text);
    // Written into a record and read back, the number is the same double, to the last bit.
    const QByteArray json = QJsonDocument(measurement.toJson()).toJson();
    // The record is written as JSON text and parsed again, as a reader of the record file would.
    const double back = QJsonDocument::fromJson(json).object().value("value").toDouble();
    // memcmp compares the bits, not values that == could call equal; the JSON text is printed on a
    // mismatch.
    QVERIFY2(std::memcmp(&back, &given, sizeof back) == 0, json.constData());
}

// Each row: a serial number and a piece of the refusal's message, or an empty string where the
// number is taken.
void TestProduction::serialNumbers_data()
{
    QTest::addColumn<QString>("serial");
    // What the refusal names; empty: taken.
    QTest::addColumn<QString>("problem");

    QTest::newRow("digits") << "4711" << QString();
    QTest::newRow("letters, digits, '-', '_', '.'") << "SN-2024_07.a" << QString();
    // 64 characters is the most; one more is refused, as the next row shows.
    QTest::newRow("64 characters") << QString(64, u'7') << QString();
    QTest::newRow("empty") << ""
                           << "is empty";
    QTest::newRow("65 characters") << QString(65, u'7') << "has 65 characters, more than 64";
    QTest::newRow("a way up") << "../etc"
                              << "holds '/'";
    QTest::newRow("a path") << "a/b"
                            << "holds '/'";
    QTest::newRow("a backslash") << "a\\b"
                                 << "holds '\\'";
    QTest::newRow("a drive") << "C:x"
                             << "holds ':'";
    // Characters that cannot be shown are named by their code point, like U+0020; the others are
    // named in quotes.
    QTest::newRow("a blank") << "a b"
                             << "holds U+0020";
    QTest::newRow("a line break") << "a\nb"
                                  << "holds U+000A";
    QTest::newRow("a wildcard") << "a*"
                                << "holds '*'";
    QTest::newRow("a command") << "$(rm)"
                               << "holds '$'";
    QTest::newRow("a quote") << "a'b"
                             << "holds '''";
    QTest::newRow("a letter outside ASCII") << "M\u00fcller"
                                            << "holds U+00FC";
    // A lone high surrogate is refused by its code point: the check goes over UTF-16 units, not
    // whole characters.
    QTest::newRow("half a surrogate pair") << QString(QChar(0xD83D)) << "holds U+D83D";
    // The first character must be a letter or a digit, which refuses names starting with a dot or
    // a dash.
    QTest::newRow("a hidden file") << ".x"
                                   << "must start with a letter or a digit";
    QTest::newRow("an option") << "-rf"
                               << "must start with a letter or a digit";
    // Two dots in a row are refused even inside the name, where no slash comes with them.
    QTest::newRow("two dots") << "a..b"
                              << "holds \"..\"";
}

void TestProduction::serialNumbers()
{
    QFETCH(QString, serial);
    QFETCH(QString, problem);

    // An empty optional means the serial number is taken; otherwise it holds the reason.
    const auto refused = serialProblem(serial);
    if (problem.isEmpty()) {
        QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
        return;
    }
    QVERIFY(refused);
    // The row's problem need only be a part of the message; the whole message is printed on a
    // mismatch.
    QVERIFY2(refused->contains(problem), qPrintable(*refused));
}

// The file name is the serial number, "_", the start time in UTC and ".json"; a second record with
// the same facts gets "-2" before ".json", and both keep their own contents.
void TestProduction::recordNeverReplacesAnother()
{
    QTemporaryDir dir;
    RecordFacts facts;
    facts.unit.serial = QStringLiteral("4711");
    facts.unit.port = QStringLiteral("COM2");
    // A fixed start time, so that both records ask for the same file name.
    facts.started = QDateTime(QDate(2025, 3, 14), QTime(10, 15, 2), Qt::UTC);
    const QJsonObject first{{"run", 1}};
    const QJsonObject second{{"run", 2}};
    // One error string for every call; it is read only after the write that must fail.
    QString error;
    const QString firstPath = writeRecord(dir.path(), facts, first, error);
    const QString secondPath = writeRecord(dir.path(), facts, second, error);
    QCOMPARE(QFileInfo(firstPath).fileName(), "4711_20250314T101502Z.json");
    QCOMPARE(QFileInfo(secondPath).fileName(), "4711_20250314T101502Z-2.json");
    QCOMPARE(QJsonDocument::fromJson(readFile(firstPath)).object(), first);
    QCOMPARE(QJsonDocument::fromJson(readFile(secondPath)).object(), second);
    // Nothing else is left beside them: no temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A serial number that differs in case alone takes the next name: an archive that does not
    // tell case would have one file of the two.
    facts.unit.serial = QStringLiteral("ab12");
    // No file of this name exists yet, so "ab12" takes its name without a number.
    QCOMPARE(QFileInfo(writeRecord(dir.path(), facts, first, error)).fileName(),
             "ab12_20250314T101502Z.json");
    facts.unit.serial = QStringLiteral("AB12");
    // "AB12" differs from "ab12" only in case and still gets "-2", as if names were compared
    // without regard to case.
    QCOMPARE(QFileInfo(writeRecord(dir.path(), facts, first, error)).fileName(),
             "AB12_20250314T101502Z-2.json");

    // Without a serial number the port, COM2, names the file.
    facts.unit.serial.clear();
    QCOMPARE(QFileInfo(writeRecord(dir.path(), facts, first, error)).fileName(),
             "COM2_20250314T101502Z.json");
    // The directory does not exist in the fresh temporary one: nothing is written, the path is
    // empty and the error says why.
    QVERIFY(writeRecord(dir.filePath("missing"), facts, first, error).isEmpty());
    QCOMPARE(error, "No such file or directory");
}

// Each row: a field of the record, the JSON value that takes its place (undefined: the field is
// removed), and the start of the one problem the schema must report (empty: none).
void TestProduction::schemaTakesARecordAndRefusesWhatIsWrong_data()
{
    QTest::addColumn<QString>("field");
    // A JSON value that takes the field's place; undefined: the field is left out.
    QTest::addColumn<QJsonValue>("value");
    // What the refusal names; empty: the record is valid.
    QTest::addColumn<QString>("problem");

    // An empty field leaves the record as runRecord() wrote it, and that record must be valid.
    QTest::newRow("as written") << QString() << QJsonValue() << QString();
    QTest::newRow("no outcome") << "outcome" << QJsonValue(QJsonValue::Undefined)
                                << "/: no outcome";
    QTest::newRow("an outcome of another kind")
        << "outcome" << QJsonValue("passed") << "/outcome: not one of the enum";
    QTest::newRow("a field more") << "verdict" << QJsonValue("pass") << "/verdict: not allowed";
    QTest::newRow("no id") << "id" << QJsonValue(QJsonValue::Undefined) << "/: no id";
    // The id must be a UUID: a record's file stem does not match.
    QTest::newRow("an id that is no UUID")
        << "id" << QJsonValue("4711_20250314T101502Z") << "/id: does not match";
    QTest::newRow("a serial that names another file")
        << "unit" << QJsonValue(QJsonObject{{"serial", "../x"}, {"port", "COM1"}, {"device", ""}})
        << "/unit/serial: does not match";
    // A start time must have milliseconds; the same time without them does not match.
    QTest::newRow("a time without milliseconds")
        << "start" << QJsonValue("2025-03-14T10:15:02Z") << "/start: does not match";
    // The hash must match the pattern of a SHA-256 hash in hex; "abc" is too short.
    QTest::newRow("a short hash") << "script"
                                  << QJsonValue(QJsonObject{{"name", "eol.js"}, {"sha256", "abc"}})
                                  << "/script/sha256: does not match";
    QTest::newRow("tests that are no list")
        << "tests" << QJsonValue(QJsonObject()) << "/tests: not of type";
}

// Builds one record with a failed measurement, a failure of its test and one exchange, changes at
// most one field as the row says, and checks it against the record schema.
void TestProduction::schemaTakesARecordAndRefusesWhatIsWrong()
{
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    QFETCH(QString, problem);

    QJSEngine engine;
    SuiteReport suite;
    suite.scriptName = QStringLiteral("eol.js");
    TestResult travel{QStringLiteral("travel")};
    // 395 is below 398, so the measurement is read (not refused) with the verdict fail.
    travel.measurements << std::get<Measurement>(
        measureFrom(engine, "395", "{min: 398, max: 402, unit: 'steps'}"));
    travel.problems << TestProblem{TestProblem::Kind::Failure, travel.measurements[0].line(), 9};
    suite.tests << travel;
    ExchangeStatistics statistics;
    // One acknowledged exchange, so the record has statistics to write.
    statistics.addExchange(
        "@V\r", "@V,SIM-1.0\r", ReplyEnd::CarriageReturn, 8, {Outcome::Acknowledged, {}});
    RecordFacts facts;
    facts.unit = {QStringLiteral("4711"),
                  QStringLiteral("COM2"),
                  QStringLiteral("/dev/ttyUSB0"),
                  QStringLiteral("line-3"),
                  QString()};
    facts.programVersion = QStringLiteral("0.1.0");
    // 64 hex digits, the length of a SHA-256 hash in hex, so the unchanged record matches the
    // schema's pattern.
    facts.scriptSha256 = QByteArray(64, 'a');
    facts.started = facts.ended = QDateTime::currentDateTimeUtc();
    facts.outcome = RunOutcome::Fail;
    QJsonObject record = runRecord(facts, suite, &statistics);
    // QJsonValue() is null, not undefined, so the unchanged row goes through neither branch only
    // because its field is empty.
    if (value.isUndefined() && !field.isEmpty())
        record.remove(field);
    else if (!field.isEmpty())
        record[field] = value;

    // The schema is read from the file whose path the DROVA_RECORD_SCHEMA macro gives at build
    // time.
    const JsonSchema schema(
        QJsonDocument::fromJson(readFile(QStringLiteral(DROVA_RECORD_SCHEMA))).object());
    const QStringList problems = schema.validate(record);
    if (problem.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        return;
    }
    // Exactly one problem, starting with the row's text; all problems are printed on a mismatch.
    QVERIFY2(problems.size() == 1 && problems.first().startsWith(problem),
             qPrintable(problems.join("; ")));
}

QTEST_GUILESS_MAIN(TestProduction)
#include "tst_production.moc"
