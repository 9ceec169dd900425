// SPDX-License-Identifier: GPL-3.0-or-later
// Records as JSON files in a directory: written one a file, read back by the unit's name.
#include "directory_store.h"

#include "record_columns.h"
#include "record_files.h"
#include "regular_file.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace drova {

namespace {

struct Dated
{
    QString start;
    QString id;
    QJsonObject record;
};

} // namespace

DirectoryRecordStore::DirectoryRecordStore(RecordLocation location)
    : RecordStore(std::move(location))
{}

RecordStore::Result DirectoryRecordStore::open()
{
    QString error;
    if (!recordDirectoryUsable(location().path, error))
        return {Status::Refused, error};
    return {};
}

RecordStore::Result DirectoryRecordStore::put(const QJsonObject &record)
{
    const auto row = recordRow(record);
    if (const auto *problem = std::get_if<QString>(&row))
        return {Status::Refused, QStringLiteral("not a record: ") + *problem};
    const RecordRow &columns = std::get<RecordRow>(row);
    // The serial number was checked as the record was read; the port names the file without
    // one, and is held to the same rule.
    const QString unitName = columns.serial.value_or(columns.port);
    if (!columns.serial
        && !QRegularExpression(QStringLiteral("^COM[1-4]$")).match(unitName).hasMatch())
        return {Status::Refused, QStringLiteral("not a record: /unit/port: not COM1 to COM4")};
    QString error;
    const QString path = writeRecordFile(location().path,
                                         unitName,
                                         QDateTime::fromString(columns.start, Qt::ISODateWithMs),
                                         record,
                                         error);
    if (path.isEmpty())
        return {Status::Refused, error};
    return {};
}

std::optional<QList<QJsonObject>> DirectoryRecordStore::history(const QString &serial,
                                                                QString &error)
{
    if (!QDir(location().path).exists()) {
        error = QStringLiteral("no such directory");
        return std::nullopt;
    }
    const QRegularExpression fileName(QStringLiteral("^%1_[0-9]{8}T[0-9]{6}Z(-[0-9]+)?\\.json$")
                                          .arg(QRegularExpression::escape(serial)));
    QList<Dated> found;
    const QDir directory(location().path);
    const QStringList names = directory.entryList({serial + QStringLiteral("_*.json")},
                                                  QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        if (!fileName.match(name).hasMatch())
            continue;
        const auto bytes = readRegularFile(directory.filePath(name), error);
        QJsonParseError parsed{};
        const QJsonObject record
            = bytes ? QJsonDocument::fromJson(*bytes, &parsed).object() : QJsonObject();
        if (!bytes || parsed.error != QJsonParseError::NoError || record.isEmpty()) {
            error = name + QStringLiteral(": ")
                    + (bytes ? QStringLiteral("not a JSON object") : error);
            return std::nullopt;
        }
        // "47_11_..." is a file of the unit 47_11, not of 47. A record from before records had
        // an id is read as well.
        if (record.value(QStringLiteral("unit")).toObject().value(QStringLiteral("serial"))
            != QJsonValue(serial)) {
            continue;
        }
        found.append({record.value(QStringLiteral("start")).toString(),
                      record.value(QStringLiteral("id")).toString(),
                      record});
    }
    std::ranges::sort(found, [](const Dated &a, const Dated &b) {
        return std::tie(a.start, a.id) < std::tie(b.start, b.id);
    });
    QList<QJsonObject> records;
    for (const Dated &dated : found)
        records.append(dated.record);
    return records;
}

} // namespace drova
