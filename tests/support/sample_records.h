// SPDX-License-Identifier: GPL-3.0-or-later
// Records as drova-run writes them (docs/record.md), made up for the tests and benchmarks of the
// records' stores.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace drova::test {

// The record's form of a time: "2025-03-14T10:15:02.123Z".
inline QString recordTime(const QDateTime &time)
{
    // The time is converted to UTC before formatting, so a local time gives the same "Z" form as a
    // record written elsewhere, and Qt::ISODateWithMs keeps the milliseconds.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A record of one unit's run: a travel test with `measurements` measurements (the first the X
// travel, 395 steps against 398 to 402, which fails), a firmware test with a text measured.
inline QJsonObject sampleRecord(const QString &serial,
                                const QDateTime &start,
                                const QString &outcome = QStringLiteral("fail"),
                                int measurements = 3)
{
    QJsonArray travel;
    // With `measurements` 0 the travel test's list is empty, yet the test still says "fail"; with
    // 1 it holds only the failing X travel.
    for (int i = 0; i < measurements; ++i) {
        if (i == 0) {
            travel.append(QJsonObject{{"name", "X travel"},
                                      {"value", 395},
                                      {"unit", "steps"},
                                      {"limits", QJsonObject{{"min", 398}, {"max", 402}}},
                                      {"verdict", "fail"}});
        } else {
            // For i = 1 and 2 this gives "vector wait 1" at about 0.3 ms and "vector wait 2" at
            // about 0.5 ms, both well inside 0 to 500.
            travel.append(QJsonObject{{"name", QStringLiteral("vector wait %1").arg(i)},
                                      {"value", 0.1 + 0.2 * i},
                                      {"unit", "ms"},
                                      {"limits", QJsonObject{{"min", 0}, {"max", 500}}},
                                      {"verdict", "pass"}});
        }
    }
    // The firmware measurement has a text value, no unit, and limits given as a "oneOf" list
    // rather than min and max.
    const QJsonArray firmware{QJsonObject{{"name", "firmware"},
                                          {"value", "SIM-1.0"},
                                          {"limits", QJsonObject{{"oneOf", QJsonArray{"SIM-1.0"}}}},
                                          {"verdict", "pass"}}};
    // The failure repeats the X travel's numbers in its message and carries an empty stack.
    const QJsonObject failure{{"kind", "failure"},
                              {"message", "X travel 395 steps, limits 398 to 402"},
                              {"line", 57},
                              {"stack", QJsonArray()}};
    const QJsonArray tests{
        QJsonObject{{"name", "identify the unit"},
                    {"outcome", "pass"},
                    {"seconds", 0.05},
                    {"failures", QJsonArray()},
                    {"measurements", firmware}},
        QJsonObject{{"name", "travel on X"},
                    {"outcome", "fail"},
                    {"seconds", 0.612},
                    {"failures", QJsonArray{failure}},
                    {"measurements", travel}},
    };
    // The record's outcome is the argument alone, so a "pass" record still holds the failing
    // travel test. Each call draws a new id, so two records with the same serial and start still
    // differ. The end is start plus 2748 ms, which matches "seconds". An empty serial is written
    // as JSON null. The script's sha256 is 64 'a' characters, the length of a hex SHA-256.
    return QJsonObject{
        {"record", 2},
        {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {"program", QJsonObject{{"name", "drova-run"}, {"version", "0.1.0"}}},
        {"script", QJsonObject{{"name", "eol.js"}, {"sha256", QString(64, u'a')}}},
        {"unit",
         QJsonObject{{"serial", serial.isEmpty() ? QJsonValue() : QJsonValue(serial)},
                     {"port", "COM1"},
                     {"device", "/dev/ttyUSB0"}}},
        {"station", "line-3"},
        {"operator", "E. Keller"},
        {"start", recordTime(start)},
        {"end", recordTime(start.addMSecs(2748))},
        {"seconds", 2.748},
        {"outcome", outcome},
        {"errors", QJsonArray()},
        {"tests", tests},
        {"exchanges", QJsonArray()},
        {"wireLog", QJsonValue()},
    };
}

} // namespace drova::test
