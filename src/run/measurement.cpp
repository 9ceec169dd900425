// SPDX-License-Identifier: GPL-3.0-or-later
// measure(): its arguments read and checked, and the verdict on the value against its limits.
#include "measurement.h"

#include <QJSValueIterator>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

namespace drova {

namespace {

// kLimitKeys is the full set of keys a limits object may name; Reader::limits rejects any other
// key, and error messages list these keys.
const QString kMin = QStringLiteral("min");
const QString kMax = QStringLiteral("max");
const QString kEquals = QStringLiteral("equals");
const QString kOneOf = QStringLiteral("oneOf");
const QString kUnit = QStringLiteral("unit");
const QStringList kLimitKeys{kMin, kMax, kEquals, kOneOf, kUnit};
const QString kMeasurements = QStringLiteral("measurements");

bool isUndefinedOrNull(const QJSValue &value)
{
    return value.isUndefined() || value.isNull();
}

// A string as JSON writes it, quotes and escapes included.
QString quoted(const QString &text)
{
    // Wraps the text in a one-element JSON array and cuts off the "[" and "]", leaving the JSON
    // string literal: a"b becomes "a\"b" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString shown(const QJSValue &value)
{
    // Strings are shown quoted, so that the string "5" and the number 5 read differently in limit
    // texts and messages.
    return value.isString() ? quoted(value.toString()) : value.toString();
}

// A number as JSON can hold it; NaN and the infinities as JavaScript writes them.
QJsonValue jsonOf(const QJSValue &value)
{
    if (value.isNumber()) {
        const double number = value.toNumber();
        // JSON has no NaN or infinities, so those numbers are stored as their JavaScript text,
        // such as "NaN" or "-Infinity".
        return std::isfinite(number) ? QJsonValue(number) : QJsonValue(value.toString());
    }
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool();
    // Undefined, null and any object or function become JSON null.
    return QJsonValue::Null;
}

// A value that can be written down and compared: a number, a string or a boolean.
bool isPlain(const QJSValue &value)
{
    return value.isNumber() || value.isString() || value.isBool();
}

// Names the kind of a non-plain value instead of printing it. Functions and arrays are objects
// too, so isObject is tested after them.
QString describe(const QJSValue &value)
{
    if (value.isCallable())
        return QStringLiteral("a function");
    if (value.isArray())
        return QStringLiteral("an array");
    if (value.isObject())
        return QStringLiteral("an object");
    return shown(value);
}

// Fills in the limit fields, unit, limitsText and passed of the Measurement it refers to; that
// measurement must outlive the Reader.
class Reader
{
public:
    Reader(Measurement &measurement)
        : m_measurement(measurement)
    {}

    std::optional<MeasurementError> limits(const QJSValue &limits, const QJSValue &value);

private:
    MeasurementError typeError(const QString &what) const
    {
        return {QJSValue::TypeError, prefix() + what};
    }
    MeasurementError rangeError(const QString &what) const
    {
        return {QJSValue::RangeError, prefix() + what};
    }
    // Every error message starts with "measure: NAME: ".
    QString prefix() const { return QStringLiteral("measure: %1: ").arg(m_measurement.name); }

    std::optional<MeasurementError>
    bound(const QJSValue &limits, const QString &key, std::optional<double> &bound, QString &text);
    std::optional<MeasurementError>
    numeric(const QJSValue &limits, const QJSValue &value, bool hasMin, bool hasMax);
    std::optional<MeasurementError> equals(const QJSValue &expected, const QJSValue &value);
    std::optional<MeasurementError> oneOf(const QJSValue &choices, const QJSValue &value);

    Measurement &m_measurement;
};

// Reads one numeric limit into `bound` and its JavaScript text (0.5 gives "0.5") into `text`. A
// key that is present but undefined or null fails the number check here.
std::optional<MeasurementError> Reader::bound(const QJSValue &limits,
                                              const QString &key,
                                              std::optional<double> &bound,
                                              QString &text)
{
    const QJSValue given = limits.property(key);
    if (!given.isNumber())
        return typeError(QStringLiteral("%1 must be a number, not %2").arg(key, describe(given)));
    // NaN and the infinities are a RangeError; a value of the wrong type is a TypeError.
    if (!std::isfinite(given.toNumber()))
        return rangeError(QStringLiteral("%1 must be finite, not %2").arg(key, given.toString()));
    bound = given.toNumber();
    text = given.toString();
    return std::nullopt;
}

std::optional<MeasurementError>
Reader::numeric(const QJSValue &limits, const QJSValue &value, bool hasMin, bool hasMax)
{
    QString minText;
    QString maxText;
    if (hasMin) {
        if (auto error = bound(limits, kMin, m_measurement.min, minText))
            return error;
    }
    if (hasMax) {
        if (auto error = bound(limits, kMax, m_measurement.max, maxText))
            return error;
    }
    // Equal min and max are allowed and then accept exactly that value; only min above max is
    // rejected.
    if (hasMin && hasMax && *m_measurement.min > *m_measurement.max) {
        return rangeError(QStringLiteral("min %1 is above max %2").arg(minText, maxText));
    }
    // {min: 1, max: 2} gives "limits 1 to 2", {min: 1} "limit at least 1", {max: 2} "limit at most
    // 2".
    if (hasMin && hasMax)
        m_measurement.limitsText = QStringLiteral("limits %1 to %2").arg(minText, maxText);
    else if (hasMin)
        m_measurement.limitsText = QStringLiteral("limit at least %1").arg(minText);
    else
        m_measurement.limitsText = QStringLiteral("limit at most %1").arg(maxText);
    // NaN is within no limits, and a value that is no number is not measured against them.
    const double number = value.isNumber() ? value.toNumber() : std::nan("");
    // Both bounds are inclusive. With min 1 and max 2, the value 2 passes. The string "1.5" fails,
    // because it was turned into NaN above.
    m_measurement.passed = !std::isnan(number) && (!hasMin || number >= *m_measurement.min)
                           && (!hasMax || number <= *m_measurement.max);
    return std::nullopt;
}

std::optional<MeasurementError> Reader::equals(const QJSValue &expected, const QJSValue &value)
{
    if (!isPlain(expected)) {
        return typeError(QStringLiteral("equals must be a number, a string or a boolean, not %1")
                             .arg(describe(expected)));
    }
    // Only numbers are checked for finiteness; strings and booleans pass straight through.
    if (expected.isNumber() && !std::isfinite(expected.toNumber()))
        return rangeError(QStringLiteral("equals must be finite, not %1").arg(expected.toString()));
    m_measurement.equals = jsonOf(expected);
    m_measurement.limitsText = QStringLiteral("expected %1").arg(shown(expected));
    // strictlyEquals follows JavaScript ===, so the number 1 against the string "1" fails.
    m_measurement.passed = value.strictlyEquals(expected);
    return std::nullopt;
}

std::optional<MeasurementError> Reader::oneOf(const QJSValue &choices, const QJSValue &value)
{
    // A non-array counts as length 0, so a non-array and an empty array get the same message.
    const int count = choices.isArray() ? choices.property(QStringLiteral("length")).toInt() : 0;
    if (count <= 0) {
        return typeError(QStringLiteral("oneOf must be an array of at least one value, not %1")
                             .arg(describe(choices)));
    }
    QJsonArray json;
    QStringList texts;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        const QJSValue choice = choices.property(static_cast<quint32>(i));
        // The first choice that is not a finite plain value ends the read. The measurement's oneOf
        // is then left unset.
        if (!isPlain(choice) || (choice.isNumber() && !std::isfinite(choice.toNumber()))) {
            return typeError(
                QStringLiteral("oneOf must hold finite numbers, strings or booleans, not %1")
                    .arg(describe(choice)));
        }
        json.append(jsonOf(choice));
        texts << shown(choice);
        // The loop keeps going after a match, so every choice is still checked and appears in
        // limitsText.
        found = found || value.strictlyEquals(choice);
    }
    m_measurement.oneOf = json;
    m_measurement.limitsText
        = QStringLiteral("expected one of %1").arg(texts.join(QStringLiteral(", ")));
    m_measurement.passed = found;
    return std::nullopt;
}

std::optional<MeasurementError> Reader::limits(const QJSValue &limits, const QJSValue &value)
{
    // Set before any check, so a measurement with undefined or null limits reads "no limits".
    m_measurement.limitsText = QStringLiteral("no limits");
    if (isUndefinedOrNull(limits))
        return std::nullopt;
    // Arrays and functions count as objects in JavaScript, so they are excluded explicitly.
    if (!limits.isObject() || limits.isArray() || limits.isCallable()) {
        return typeError(
            QStringLiteral("the limits must be an object, not %1").arg(describe(limits)));
    }
    // A misspelt limit would otherwise pass every value without a word.
    QJSValueIterator key(limits);
    while (key.hasNext()) {
        key.next();
        // A misspelt key such as {mni: 1} stops the call here with a TypeError, before any limit
        // is read.
        if (!kLimitKeys.contains(key.name())) {
            return typeError(QStringLiteral("unknown limit '%1' (it takes %2)")
                                 .arg(key.name(), kLimitKeys.join(QStringLiteral(", "))));
        }
    }
    // The unit is optional and may appear alongside any kind of limit; an undefined unit means
    // none was given.
    const QJSValue unit = limits.property(kUnit);
    if (!unit.isUndefined()) {
        if (!unit.isString())
            return typeError(QStringLiteral("unit must be a string, not %1").arg(describe(unit)));
        m_measurement.unit = unit.toString();
    }
    // A limit that is named but undefined or null (a misspelt variable: {min: L.travelmin}) is
    // a wrong limit, which the checks below name: it would pass every value.
    const bool hasMin = limits.hasProperty(kMin);
    const bool hasMax = limits.hasProperty(kMax);
    const bool hasEquals = limits.hasProperty(kEquals);
    const bool hasOneOf = limits.hasProperty(kOneOf);
    // min and max together count as one kind. {min: 1, equals: 2} counts 2 and is rejected, while
    // {min: 1, max: 2} counts 1.
    if (int(hasMin || hasMax) + int(hasEquals) + int(hasOneOf) > 1)
        return typeError(QStringLiteral("the limits are {min, max}, {equals} or {oneOf}, not two"));
    if (hasMin || hasMax)
        return numeric(limits, value, hasMin, hasMax);
    if (hasEquals)
        return equals(limits.property(kEquals), value);
    if (hasOneOf)
        return oneOf(limits.property(kOneOf), value);
    // Only a unit, or an empty object: no limit applies, and limitsText stays "no limits".
    return std::nullopt;
}

} // namespace

QString Measurement::line() const
{
    // Builds text such as "voltage 5 V, limits 4.5 to 5.5"; the unit is left out when it is empty.
    QString text = name + QLatin1Char(' ') + valueText;
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    return text + QStringLiteral(", ") + limitsText;
}

QString Measurement::verdictName() const
{
    // An unset measurement reads "unset" whatever passed holds.
    if (unset)
        return QStringLiteral("unset");
    return passed ? QStringLiteral("pass") : QStringLiteral("fail");
}

// Stands for a measurement that was never recorded: a null value, "not measured" as its limits
// text, and the verdict "unset".
Measurement unsetMeasurement(const QString &name)
{
    Measurement measurement;
    measurement.name = name;
    measurement.value = QJsonValue::Null;
    measurement.limitsText = QStringLiteral("not measured");
    measurement.passed = false;
    measurement.unset = true;
    return measurement;
}

QJsonObject Measurement::toJson() const
{
    // The limits object holds only the kinds that were set, and is {} when there are none. The
    // unit is written as a key of its own, and only when it is not empty.
    QJsonObject limits;
    if (min)
        limits.insert(kMin, *min);
    if (max)
        limits.insert(kMax, *max);
    if (equals)
        limits.insert(kEquals, *equals);
    if (oneOf)
        limits.insert(kOneOf, *oneOf);
    QJsonObject object{{QStringLiteral("name"), name},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("limits"), limits},
                       {QStringLiteral("verdict"), verdictName()}};
    if (!unit.isEmpty())
        object.insert(kUnit, unit);
    return object;
}

// Returns the declared measurement names, or an error message as a string. Undefined or null
// options, or options without measurements, give an empty list.
std::variant<QStringList, QString> declaredMeasurements(const QJSValue &options)
{
    if (isUndefinedOrNull(options))
        return QStringList();
    if (!options.isObject() || options.isArray() || options.isCallable())
        return QStringLiteral("test: the options must be an object, not %1").arg(describe(options));
    QJSValueIterator key(options);
    while (key.hasNext()) {
        key.next();
        // "measurements" is the only option accepted; any other key is an error.
        if (key.name() != kMeasurements) {
            return QStringLiteral("test: unknown option '%1' (it takes %2)")
                .arg(key.name(), kMeasurements);
        }
    }
    const QJSValue names = options.property(kMeasurements);
    if (names.isUndefined())
        return QStringList();
    const QString wrong = QStringLiteral("test: measurements must be an array of names, not %1");
    if (!names.isArray())
        return wrong.arg(describe(names));
    QStringList declared;
    // A non-numeric length reads as 0, which gives an empty list.
    const quint32 count = names.property(QStringLiteral("length")).toUInt();
    for (quint32 i = 0; i < count; ++i) {
        const QJSValue name = names.property(i);
        // Every name must be a string that is not empty. ["a", 3] fails with "...not one that
        // holds 3".
        if (!name.isString() || name.toString().isEmpty())
            return wrong.arg(QStringLiteral("one that holds ") + describe(name));
        // Duplicates are rejected: ["v", "v"] gives 'test: measurements: "v" is named twice'.
        if (declared.contains(name.toString()))
            return QStringLiteral("test: measurements: %1 is named twice").arg(shown(name));
        declared << name.toString();
    }
    return declared;
}

// Checks the name first, then the value, then the limits. The first failure is returned together
// with the JavaScript error type to throw.
std::variant<Measurement, MeasurementError>
readMeasurement(const QJSValue &name, const QJSValue &value, const QJSValue &limits)
{
    if (!name.isString() || name.toString().isEmpty()) {
        return MeasurementError{
            QJSValue::TypeError,
            QStringLiteral("measure: the name must be a string that is not empty, not %1")
                .arg(describe(name))};
    }
    Measurement measurement;
    measurement.name = name.toString();
    // Undefined and null values are accepted and recorded as JSON null. They fail numeric limits
    // as NaN, and also fail equals and oneOf, since no plain value strictly equals them.
    if (!isPlain(value) && !isUndefinedOrNull(value)) {
        return MeasurementError{QJSValue::TypeError,
                                QStringLiteral("measure: %1: the value must be a number, a "
                                               "string or a boolean, not %2")
                                    .arg(measurement.name, describe(value))};
    }
    measurement.value = jsonOf(value);
    measurement.valueText = shown(value);
    // Reader writes the limits, unit, limitsText and verdict into the measurement in place. On an
    // error the partly filled measurement is discarded.
    if (auto error = Reader(measurement).limits(limits, value))
        return *error;
    return measurement;
}

} // namespace drova
