// SPDX-License-Identifier: GPL-3.0-or-later
// What a database keeps of a record beside its JSON: the columns that queries need, and its
// measurements a row each, read out of the record and checked on the way.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace drova {

struct MeasurementRow
{
    // The test's place in the record and the measurement's in the test, from 0.
    int testIndex = 0;
    int position = 0;
    QString test;
    QString name;
    // A number as a number; a string, a boolean ("true", "false") as text; null as neither.
    std::optional<double> number;
    std::optional<QString> text;
    std::optional<QString> unit;
    std::optional<double> min;
    std::optional<double> max;
    // "pass" or "fail"
    QString verdict;
};

struct RecordRow
{
    // The record's id, a UUID in its lower-case form.
    QString id;
    std::optional<QString> serial;
    QString port;
    QString station;
    std::optional<QString> operatorName;
    QString script;
    // As the record has them: "2025-03-14T10:15:02.123Z".
    QString start;
    QString end;
    QString outcome;
    // The whole record, as compact JSON.
    QByteArray json;
    QList<MeasurementRow> measurements;
};

// The columns of `record`, or why it is no record that a database can keep (a field missing or
// of the wrong kind, a serial number that could not name a unit, a time not in the record's
// form). Text that a column cannot hold (U+0000) is U+FFFD there; the JSON keeps it.
std::variant<RecordRow, QString> recordRow(const QJsonObject &record);

// A spooled file's bytes as a record: JSON, an object, and a record by recordRow().
std::variant<RecordRow, QString> readSpooledRecord(const QByteArray &bytes);

} // namespace drova
