// SPDX-License-Identifier: GPL-3.0-or-later
// Records as JSON files in a directory, each made in one step and never over another.
#include "record_files.h"

#include "one_step_file.h"
#include "regular_file.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace drova {

namespace {

// Basic ISO 8601 in UTC: no colon, which some file systems refuse in a name.
const QString kFileTimeFormat = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");
const QString kFileSuffix = QStringLiteral(".json");
// Names tried after the first when a record of the same unit started in the same second.
constexpr int kMaxAttempts = 1000;
const QString kIdKey = QStringLiteral("id");

// Whether the file at `path` is the record `id`, written before.
bool holdsRecord(const QString &path, const QString &id)
{
    if (id.isEmpty())
        return false;
    QString error;
    const auto bytes = readRegularFile(path, error);
    return bytes && QJsonDocument::fromJson(*bytes).object().value(kIdKey).toString() == id;
}

} // namespace

QString fileTimeText(const QDateTime &time)
{
    return time.toUTC().toString(kFileTimeFormat);
}

QString recordFileName(const QString &unitName, const QDateTime &started, int attempt)
{
    // The serial number was checked before it got here; the port is COM1 to COM4.
    QString name = unitName + QLatin1Char('_') + fileTimeText(started);
    if (attempt > 1)
        name += QLatin1Char('-') + QString::number(attempt);
    return name + kFileSuffix;
}

QString writeRecordFile(const QString &directory,
                        const QString &unitName,
                        const QDateTime &started,
                        const QJsonObject &record,
                        QString &error)
{
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Indented);
    const QString id = record.value(kIdKey).toString();
    const QDir folder(directory);
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const QString name = recordFileName(unitName, started, attempt);
        // An archive that does not tell case would take "a_..." for "A_...": a name that is
        // there in another case is taken. (A name holds no wildcard: the serial number's
        // characters are letters, digits, '-', '_' and '.'.)
        const QStringList there
            = folder.entryList({name}, QDir::AllEntries | QDir::Hidden | QDir::System);
        if (!there.isEmpty() && !there.contains(name))
            continue;
        const QString path = folder.filePath(name);
        switch (createNewFile(path, bytes, error)) {
        case FileCreation::Created:
            return path;
        case FileCreation::Failed:
            return {};
        case FileCreation::Exists:
            // A record given again (a retry) is not made twice.
            if (holdsRecord(path, id))
                return path;
            break;
        }
    }
    error = QStringLiteral("every name for the record is taken");
    return {};
}

bool recordDirectoryUsable(const QString &directory, QString &error)
{
    const QFileInfo info(directory);
    if (!info.isDir()) {
        error = info.exists() ? QStringLiteral("not a directory")
                              : QStringLiteral("no such directory");
        return false;
    }
    return directoryTakesFiles(directory, error);
}

} // namespace drova
