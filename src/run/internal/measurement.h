// SPDX-License-Identifier: GPL-3.0-or-later
// measure(): its arguments read and checked, and the verdict on the value against its limits.
#pragma once

#include "unit_result.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace drova {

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

// A measurement that its test declared and never took.
Measurement unsetMeasurement(const QString &name);

// The names of test(name, fn, options)'s {measurements: ["X travel", ...]}: none when the options
// are left out; the TypeError's message for options that are wrong.
std::variant<QStringList, QString> declaredMeasurements(const QJSValue &options);

} // namespace drova
