// SPDX-License-Identifier: GPL-3.0-or-later
// Records kept as files until their database takes them.
#include "record_spool.h"

#include "one_step_file.h"
#include "record_columns.h"
#include "record_files.h"
#include "record_store.h"
#include "regular_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUuid>

namespace drova {

namespace {

// Enough of the hash that two databases of one station never share a directory.
constexpr int kHashHexDigits = 16;
const QString kSpooledSuffix = QStringLiteral(".json");
const QString kRefusedSuffix = QStringLiteral(".refused");
// The spool holds who tested what: the user's own, as the rest of the state directory.
constexpr QFileDevice::Permissions kDirectoryPermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString kindName(RecordLocation::Kind kind)
{
    switch (kind) {
    case RecordLocation::Kind::Sqlite:
        return QStringLiteral("sqlite");
    case RecordLocation::Kind::PostgreSql:
        return QStringLiteral("postgresql");
    case RecordLocation::Kind::Directory:
        break;
    }
    return QStringLiteral("directory");
}

bool makeDirectory(const QString &path)
{
    const QDir directory(path);
    if (directory.exists())
        return true;
    // The directories above, as any; the spool's own, the user's alone.
    return QDir().mkpath(QFileInfo(path).absolutePath())
           && QDir().mkdir(path, kDirectoryPermissions);
}

} // namespace

RecordSpool::RecordSpool(const QString &directory, const RecordLocation &database)
{
    const QByteArray hash
        = QCryptographicHash::hash(database.text.toUtf8(), QCryptographicHash::Sha256).toHex();
    m_path = QDir(directory).filePath(kindName(database.kind) + u'-'
                                      + QString::fromLatin1(hash.left(kHashHexDigits)));
}

QString RecordSpool::keep(const QJsonObject &record, QString &error)
{
    if (!makeDirectory(m_path)) {
        error = QStringLiteral("cannot make the directory %1").arg(m_path);
        return {};
    }
    // A record that is none still waits here, for a person to look at, and is set aside at
    // its delivery.
    const auto row = recordRow(record);
    const auto *columns = std::get_if<RecordRow>(&row);
    const QDateTime start = columns ? QDateTime::fromString(columns->start, Qt::ISODateWithMs)
                                    : QDateTime::currentDateTimeUtc();
    const QString id = columns ? columns->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString path = QDir(m_path).filePath(fileTimeText(start) + u'_' + id + kSpooledSuffix);
    switch (createNewFile(path, QJsonDocument(record).toJson(QJsonDocument::Indented), error)) {
    case FileCreation::Created:
    case FileCreation::Exists:
        // The same record, spooled before.
        return path;
    case FileCreation::Failed:
        break;
    }
    return {};
}

QStringList RecordSpool::files() const
{
    const QDir directory(m_path);
    QStringList paths;
    // Hidden names are files being written; the name orders them by their start.
    for (const QString &name :
         directory.entryList({u'*' + kSpooledSuffix}, QDir::Files | QDir::System, QDir::Name)) {
        paths << directory.filePath(name);
    }
    return paths;
}

RecordSpool::Delivery RecordSpool::deliver(RecordStore &store)
{
    Delivery delivery;
    const QStringList paths = files();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths[i];
        const QString name = QFileInfo(path).fileName();
        QString error;
        const auto bytes = readRegularFile(path, error);
        const auto row
            = bytes ? readSpooledRecord(*bytes) : std::variant<RecordRow, QString>(error);
        if (const auto *problem = std::get_if<QString>(&row)) {
            const bool setAside = QFile::rename(path, path + kRefusedSuffix);
            delivery.problems
                << QStringLiteral("%1: not a record (%2); %3")
                       .arg(path,
                            *problem,
                            setAside ? QStringLiteral("set aside as %1%2").arg(name, kRefusedSuffix)
                                     : QStringLiteral("it stays"));
            delivery.waiting += setAside ? 0 : 1;
            continue;
        }
        const auto result
            = store.put(QJsonDocument::fromJson(std::get<RecordRow>(row).json).object());
        if (result.kept()) {
            if (!QFile::remove(path)) {
                // Delivered all the same: its next delivery finds it kept and writes nothing.
                delivery.problems
                    << QStringLiteral("%1: delivered, but cannot be removed").arg(path);
                ++delivery.waiting;
            }
            ++delivery.delivered;
            continue;
        }
        if (result.status == RecordStore::Status::Unreachable) {
            delivery.waiting += static_cast<int>(paths.size() - i);
            delivery.problems
                << (delivery.waiting == 1
                        ? QStringLiteral("%1 cannot be reached: %2; %3 spooled record waits")
                        : QStringLiteral("%1 cannot be reached: %2; %3 spooled records wait"))
                       .arg(store.location().text, result.reason)
                       .arg(delivery.waiting);
            return delivery;
        }
        delivery.problems << QStringLiteral("%1: %2 refused it: %3; it stays")
                                 .arg(path, store.location().text, result.reason);
        ++delivery.waiting;
    }
    return delivery;
}

} // namespace drova
