// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a record's columns and measurements out of its JSON, checked on the way.
#include "record_columns.h"

#include "serial_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <array>
#include <cmath>

namespace drova {

namespace {

// The record's format that these columns are read from.
// The formats of a record that the stores take: 1 before the outcome words were English
// throughout, 2 since.
constexpr int kFirstRecordFormat = 1;
// The highest value of the "record" field that recordRow() takes; kFirstRecordFormat is the
// lowest.
constexpr int kRecordFormat = 2;
// Compared by isOneOf() against the record's text, character by character.
constexpr std::array kRunOutcomes{u"pass", u"fail", u"error", u"timeout", u"aborted"};
constexpr std::array kVerdicts{u"pass", u"fail", u"unset"};
constexpr char16_t kNoCharacter = 0x0000;
constexpr char16_t kReplacementCharacter = 0xFFFD;

// What a text column holds of `text`: U+0000 ends a string in the databases' C interfaces.
QString columnText(QString text)
{
    // Takes `text` by value, so only the column's copy changes. For example, "a", U+0000, "b"
    // becomes "a", U+FFFD, "b".
    return text.replace(QChar(kNoCharacter), QChar(kReplacementCharacter));
}

template<std::size_t N>
bool isOneOf(const QString &text, const std::array<const char16_t *, N> &names)
{
    for (const char16_t *name : names) {
        if (text == QStringView(name))
            return true;
    }
    return false;
}

// Keeps only the first problem. Every reader returns a value even after a failure (an empty
// string, object or list), so recordRow() can go on without checking each step and looks at
// `problem` once, at the end.
class Reader
{
public:
    std::optional<QString> problem;

    void fail(const QString &where, const QString &what)
    {
        if (!problem)
            problem = where + QStringLiteral(": ") + what;
    }

    // The problem's path is `where` plus '/' plus the key, for example "/unit/port". A value that
    // is not a string comes back as an empty string.
    QString text(const QJsonObject &object, const QString &key, const QString &where)
    {
        const QJsonValue value = object.value(key);
        if (!value.isString())
            fail(where + u'/' + key, QStringLiteral("not a string"));
        return columnText(value.toString());
    }

    // Only an explicit null gives nullopt. A missing key falls through to text() and is refused as
    // "not a string".
    std::optional<QString>
    textOrNull(const QJsonObject &object, const QString &key, const QString &where)
    {
        if (object.value(key).isNull())
            return std::nullopt;
        return text(object, key, where);
    }

    QJsonObject object(const QJsonObject &parent, const QString &key, const QString &where)
    {
        const QJsonValue value = parent.value(key);
        if (!value.isObject())
            fail(where + u'/' + key, QStringLiteral("not an object"));
        return value.toObject();
    }

    QJsonArray array(const QJsonObject &parent, const QString &key, const QString &where)
    {
        const QJsonValue value = parent.value(key);
        if (!value.isArray())
            fail(where + u'/' + key, QStringLiteral("not a list"));
        return value.toArray();
    }

    // "2025-03-14T10:15:02.123Z", a real time.
    QString time(const QJsonObject &object, const QString &key)
    {
        // The pattern demands exactly three digits of milliseconds and the 'Z'. QDateTime then
        // refuses forms that do not name a real time, such as month 13. The path is '/' plus the
        // key, so this is used for top-level keys only.
        static const QRegularExpression form(
            QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z$"));
        const QString value = text(object, key, {});
        if (!problem
            && (!form.match(value).hasMatch()
                || !QDateTime::fromString(value, Qt::ISODateWithMs).isValid())) {
            fail(u'/' + key, QStringLiteral("not a time as 2025-03-14T10:15:02.123Z"));
        }
        return value;
    }

    // An absent limit is nullopt. A limit that is present but not a number, null included, is a
    // problem.
    std::optional<double> limit(const QJsonObject &limits, const QString &key, const QString &where)
    {
        const QJsonValue value = limits.value(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isDouble())
            fail(where + QStringLiteral("/limits/") + key, QStringLiteral("not a number"));
        return value.toDouble();
    }

    void measurement(const QJsonValue &value, MeasurementRow &row, const QString &where)
    {
        // A value that is not an object becomes an empty object, so the lookups below still run.
        // Only the "not an object" problem is kept.
        const QJsonObject measurement = value.toObject();
        if (!value.isObject())
            fail(where, QStringLiteral("not an object"));
        row.name = text(measurement, QStringLiteral("name"), where);
        if (!problem && row.name.isEmpty())
            fail(where + QStringLiteral("/name"), QStringLiteral("empty"));
        // A missing "value" is undefined rather than null, so it reaches the last branch and
        // fails. An explicit null leaves both `number` and `text` empty.
        const QJsonValue measured = measurement.value(QStringLiteral("value"));
        if (measured.isDouble())
            row.number = measured.toDouble();
        else if (measured.isString())
            row.text = columnText(measured.toString());
        else if (measured.isBool())
            row.text = measured.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (!measured.isNull())
            fail(where + QStringLiteral("/value"),
                 QStringLiteral("not a number, text, boolean or null"));
        // The unit and the limits are optional, but a key that is present must hold the right
        // kind.
        if (measurement.contains(QStringLiteral("unit")))
            row.unit = text(measurement, QStringLiteral("unit"), where);
        if (measurement.contains(QStringLiteral("limits"))) {
            const QJsonObject limits = object(measurement, QStringLiteral("limits"), where);
            row.min = limit(limits, QStringLiteral("min"), where);
            row.max = limit(limits, QStringLiteral("max"), where);
        }
        row.verdict = text(measurement, QStringLiteral("verdict"), where);
        if (!problem && !isOneOf(row.verdict, kVerdicts))
            fail(where + QStringLiteral("/verdict"), QStringLiteral("not pass, fail or unset"));
    }

    void tests(const QJsonArray &tests, RecordRow &row)
    {
        // Stops at the first problem. A test that is not an object ends the loop at once.
        for (qsizetype t = 0; t < tests.size() && !problem; ++t) {
            const QString where = QStringLiteral("/tests/%1").arg(t);
            if (!tests[t].isObject()) {
                fail(where, QStringLiteral("not an object"));
                break;
            }
            const QJsonObject test = tests[t].toObject();
            const QString name = text(test, QStringLiteral("name"), where);
            const QJsonArray measurements = array(test, QStringLiteral("measurements"), where);
            for (qsizetype m = 0; m < measurements.size() && !problem; ++m) {
                MeasurementRow measurement;
                measurement.testIndex = static_cast<int>(t);
                measurement.position = static_cast<int>(m);
                measurement.test = name;
                this->measurement(measurements[m],
                                  measurement,
                                  where + QStringLiteral("/measurements/%1").arg(m));
                // A measurement is appended even when it failed. The row is dropped anyway when
                // `problem` is set.
                row.measurements.append(measurement);
            }
        }
    }
};

} // namespace

std::variant<RecordRow, QString> recordRow(const QJsonObject &record)
{
    Reader reader;
    RecordRow row;
    // The format must be a whole number from 1 to 2: 1.5 and 3 are refused. This returns at once
    // instead of going through the Reader.
    const QJsonValue format = record.value(QStringLiteral("record"));
    if (!format.isDouble() || format.toDouble() < kFirstRecordFormat
        || format.toDouble() > kRecordFormat
        || format.toDouble() != std::floor(format.toDouble())) {
        return QStringLiteral("/record: not a record's format (%1 to %2)")
            .arg(kFirstRecordFormat)
            .arg(kRecordFormat);
    }
    const QString id = reader.text(record, QStringLiteral("id"), {});
    // QUuid also parses braces and upper case. Comparing its braceless lower-case form with the
    // lower-cased text refuses "{...}" but takes upper case, which is stored in lower case. Text
    // that QUuid cannot parse gives a null UUID and is refused.
    const QUuid uuid = QUuid::fromString(id);
    row.id = uuid.toString(QUuid::WithoutBraces);
    if (!reader.problem && (uuid.isNull() || row.id != id.toLower()))
        reader.fail(QStringLiteral("/id"), QStringLiteral("not a UUID"));
    const QJsonObject unit = reader.object(record, QStringLiteral("unit"), {});
    // A null serial is a unit without one. Only a present serial goes through serialProblem().
    row.serial = reader.textOrNull(unit, QStringLiteral("serial"), QStringLiteral("/unit"));
    if (!reader.problem && row.serial) {
        if (const auto problem = serialProblem(*row.serial))
            reader.fail(QStringLiteral("/unit/serial"), *problem);
    }
    row.port = reader.text(unit, QStringLiteral("port"), QStringLiteral("/unit"));
    row.station = reader.text(record, QStringLiteral("station"), {});
    row.operatorName = reader.textOrNull(record, QStringLiteral("operator"), {});
    row.script = reader.text(reader.object(record, QStringLiteral("script"), {}),
                             QStringLiteral("name"),
                             QStringLiteral("/script"));
    row.start = reader.time(record, QStringLiteral("start"));
    row.end = reader.time(record, QStringLiteral("end"));
    row.outcome = reader.text(record, QStringLiteral("outcome"), {});
    if (!reader.problem && !isOneOf(row.outcome, kRunOutcomes))
        reader.fail(QStringLiteral("/outcome"), QStringLiteral("not one of the run's outcomes"));
    // A "tests" that is not a list fails here and leaves an empty list, so tests() adds nothing.
    reader.tests(reader.array(record, QStringLiteral("tests"), {}), row);
    if (reader.problem)
        return *reader.problem;
    // Built only for a record that passed every check. It keeps any U+0000 that the text columns
    // replaced.
    row.json = QJsonDocument(record).toJson(QJsonDocument::Compact);
    return row;
}

std::variant<RecordRow, QString> readSpooledRecord(const QByteArray &bytes)
{
    // A parse failure gives Qt's message and its byte offset. Valid JSON that is not an object,
    // such as a list, is refused next.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return QStringLiteral("not JSON (%1 at byte %2)")
            .arg(error.errorString())
            .arg(error.offset);
    }
    if (!document.isObject())
        return QStringLiteral("not a JSON object");
    return recordRow(document.object());
}

} // namespace drova
