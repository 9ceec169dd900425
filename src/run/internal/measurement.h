#pragma once

#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace drova {

// One value that a test measured, with the limits it is held to and its verdict, as
// measure(name, value, limits) records it.
struct Measurement
{
    QString name;
    // The value as JavaScript gave it: a number exactly (a JSON number from the same double, so
    // 0.1 + 0.2 stays 0.30000000000000004), a string, a boolean, or null. A number that JSON
    // cannot hold (NaN, Infinity) is its JavaScript text.
    QJsonValue value;
    // As JavaScript shows it; a string in quotes.
    QString valueText;
    QString unit;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<QJsonValue> equals;
    std::optional<QJsonArray> oneOf;
    // "limits 398 to 402", "limit at least 398", "expected \"SIM-1.0\"", ...
    QString limitsText;
    bool passed = true;

    // "X travel 395 steps, limits 398 to 402"
    QString line() const;
    // The JSON form of a record: name, value, unit, limits, verdict.
    QJsonObject toJson() const;
};

// What is wrong with measure()'s arguments, as the error that the script gets.
struct MeasurementError
{
    QJSValue::ErrorType type = QJSValue::TypeError;
    QString message;
};

// Reads measure(name, value, limits) and gives the verdict. `limits` is undefined (the value is
// only recorded) or one of {min, max} (either may be left out), {equals} and {oneOf: [...]},
// each with an optional `unit`. A value within numeric limits must be a number; at a limit it
// is inside. equals and oneOf compare as === does, and take non-numeric values too.
std::variant<Measurement, MeasurementError>
readMeasurement(const QJSValue &name, const QJSValue &value, const QJSValue &limits);

} // namespace drova
