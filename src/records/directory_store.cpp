// SPDX-License-Identifier: GPL-3.0-or-later
// Records as JSON files in a directory: written one a file, read back by the unit's name.
#include "directory_store.h"

#include "record_files.h"
#include "regular_file.h"
#include "serial_number.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace drova {

namespace {

// A record together with the two keys that history() sorts it by: its start text and its id.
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

// Only checks the directory, through recordDirectoryUsable(). Nothing is kept open, so put() and
// history() each work on the path again.
RecordStore::Result DirectoryRecordStore::open()
{
    QString error;
    if (!recordDirectoryUsable(location().path, error))
        return {Status::Refused, error};
    return {};
}

RecordStore::Result DirectoryRecordStore::put(const QJsonObject &record)
{
    // A file takes the record as it is; only its name is read out of it, and checked: the
    // serial number (or the port without one) and the start.
    const QJsonObject unit = record.value(QStringLiteral("unit")).toObject();
    const QJsonValue serial = unit.value(QStringLiteral("serial"));
    QString unitName;
    // A serial number that serialProblem() accepts names the file. Only an explicit null falls
    // back to the port. A missing "serial" is undefined rather than null, so that case, like a
    // number, reaches the last branch and is refused.
    if (serial.isString() && !serialProblem(serial.toString())) {
        unitName = serial.toString();
    } else if (serial.isNull()) {
        unitName = unit.value(QStringLiteral("port")).toString();
        // Static, so the pattern is compiled once. The anchors keep "COM12" and "xCOM1" out.
        static const QRegularExpression port(QStringLiteral("^COM[1-4]$"));
        if (!port.match(unitName).hasMatch())
            return {Status::Refused, QStringLiteral("not a record: /unit/port: not COM1 to COM4")};
    } else {
        return {
            Status::Refused,
            QStringLiteral("not a record: /unit/serial: no serial number that can name a file")};
    }
    // Only whether the start parses is checked here. writeRecordFile() turns it into the UTC
    // second that the file name holds.
    const QDateTime start = QDateTime::fromString(record.value(QStringLiteral("start")).toString(),
                                                  Qt::ISODateWithMs);
    if (!start.isValid())
        return {Status::Refused, QStringLiteral("not a record: /start: not a time")};
    QString error;
    // An empty path means failure. A file of the same unit and second that already holds this id
    // counts as written.
    if (writeRecordFile(location().path, unitName, start, record, error).isEmpty())
        return {Status::Refused, error};
    return {};
}

std::optional<QList<QJsonObject>> DirectoryRecordStore::history(const QString &serial,
                                                                QString &error)
{
    // A missing directory is reported as an error, not as an empty history.
    if (!QDir(location().path).exists()) {
        error = QStringLiteral("no such directory");
        return std::nullopt;
    }
    // The escaped serial makes '.' and other pattern characters match literally. The glob passed
    // to entryList() below only narrows the list; this pattern decides which names count.
    const QRegularExpression fileName(QStringLiteral("^%1_[0-9]{8}T[0-9]{6}Z(-[0-9]+)?\\.json$")
                                          .arg(QRegularExpression::escape(serial)));
    QList<Dated> found;
    const QDir directory(location().path);
    const QStringList names = directory.entryList({serial + QStringLiteral("_*.json")},
                                                  QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        if (!fileName.match(name).hasMatch())
            continue;
        // One unreadable file, or one that is not a JSON object, fails the whole history. The
        // file's name is put before the reason.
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
    // Compares the start as text, then the id as text. For example, "2025-03-14T10:15:02.123Z"
    // comes before "2025-03-14T10:15:03.000Z". Two records with the same start fall into id order,
    // and one without an id (empty) comes first.
    std::ranges::sort(found, [](const Dated &a, const Dated &b) {
        return std::tie(a.start, a.id) < std::tie(b.start, b.id);
    });
    QList<QJsonObject> records;
    for (const Dated &dated : found)
        records.append(dated.record);
    return records;
}

} // namespace drova
