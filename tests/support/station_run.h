// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run as a station runs it, in a directory of its own with its reports, records and wire
// logs, and what its records say.
#pragma once

#include "json_schema.h"
#include "run_reports.h"

#include <QDir>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

namespace drova::test {

inline constexpr int kStationRunTimeoutMs = 120000;

// A run of drova-run in a directory of its own, its reports and records there.
struct StationRun
{
    explicit StationRun(QString drovaRun)
        : program(std::move(drovaRun))
    {}

    QString program;
    QTemporaryDir dir;
    QProcess process;

    QString path(const QString &name) const { return dir.filePath(name); }
    QString recordDir() const { return dir.filePath(QStringLiteral("records")); }

    // `reader`: a shell command that reads the TAP stream in a pipe, as "drova-run ... | READER";
    // empty: the test reads it.
    void start(const QByteArray &script, const QStringList &options, const QString &reader = {})
    {
        writeFile(dir, QStringLiteral("script.js"), script);
        QDir(dir.path()).mkdir(QStringLiteral("records"));
        process.setWorkingDirectory(dir.path());
        const QStringList arguments = options
                                      + QStringList{QStringLiteral("--record"),
                                                    QStringLiteral("records"),
                                                    QStringLiteral("--junit"),
                                                    QStringLiteral("report.xml"),
                                                    QStringLiteral("--log"),
                                                    QStringLiteral("wire.jsonl"),
                                                    QStringLiteral("script.js")};
        if (reader.isEmpty()) {
            process.start(program, arguments);
            return;
        }
        process.start(
            QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("\"$@\" | %1; exit \"${PIPESTATUS[0]}\"").arg(reader),
                        QStringLiteral("bash"),
                        program}
                + arguments);
    }

    ProgramRun finish() { return finishProgram(process, kStationRunTimeoutMs); }

    // The records written, by file name.
    QMap<QString, QJsonObject> records() const
    {
        QMap<QString, QJsonObject> records;
        const QDir directory(recordDir());
        for (const QString &name : directory.entryList(QDir::Files | QDir::Hidden))
            records[name] = QJsonDocument::fromJson(readFile(directory.filePath(name))).object();
        return records;
    }
};

// The record's JSON Schema, docs/record.schema.json at `path`.
inline JsonSchema recordSchema(const QString &path)
{
    return JsonSchema(QJsonDocument::fromJson(readFile(path)).object());
}

// "NAME OUTCOME" for each test of a record, in order.
inline QStringList testOutcomes(const QJsonObject &record)
{
    QStringList outcomes;
    for (const QJsonValue &test : record.value(QStringLiteral("tests")).toArray()) {
        outcomes << test.toObject().value(QStringLiteral("name")).toString() + u' '
                        + test.toObject().value(QStringLiteral("outcome")).toString();
    }
    return outcomes;
}

} // namespace drova::test
