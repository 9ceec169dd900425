// SPDX-License-Identifier: GPL-3.0-or-later
// A connection to a records database: reached, migrated, written in transactions, read back.
#include "sql_connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QVariant>

#include <atomic>

namespace drova {

namespace {

const QString kSqliteDriver = QStringLiteral("QSQLITE");
const QString kPostgresDriver = QStringLiteral("QPSQL");
// How long a writer waits for another one's SQLite transaction before it gives up.
const QString kSqliteOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
// Write-ahead logging: a commit is one sync, and readers do not wait for writers; a full sync
// at each commit, so that a record that was reported kept stays kept.
const QStringList kSqliteSettings{QStringLiteral("PRAGMA journal_mode=WAL"),
                                  QStringLiteral("PRAGMA synchronous=FULL"),
                                  QStringLiteral("PRAGMA foreign_keys=ON")};
// The session's settings: libpq shows the server's notices on stderr ("relation ... already
// exists, skipping"), so only what is worth a warning; and no statement waits longer than 30 s
// (for another station's transaction that holds a lock, say), so that a unit's end never waits
// for ever: the record goes to the spool then. The options that the URL gives come after them,
// and a setting there wins.
const QString kSessionOptions
    = QStringLiteral("-c client_min_messages=warning -c statement_timeout=30000");
const QString kOptionsParameter = QStringLiteral("options");
// SQLite's codes for a database that another writer holds: wait and try again later.
const QStringList kSqliteBusyCodes{QStringLiteral("5"), QStringLiteral("6")};
// libpq's own default is to wait for ever for a server that does not answer; a run waits this
// long at its start and at a unit's end before the record goes to the spool.
const QString kConnectTimeoutSeconds = QStringLiteral("5");

std::atomic<quint64> connectionCount{0};

QString quotedOption(const QString &name, QString value)
{
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\'', QStringLiteral("\\'"));
    return name + QStringLiteral("='") + value + u'\'';
}

QVariant nullable(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant(QMetaType::fromType<QString>());
}

QVariant nullable(const std::optional<double> &number)
{
    return number ? QVariant(*number) : QVariant(QMetaType::fromType<double>());
}

} // namespace

QString oneLine(const QSqlError &error)
{
    QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    return text.simplified();
}

QString postgresConnectOptions(const RecordLocation &location)
{
    QString session = kSessionOptions;
    QStringList options{quotedOption(QStringLiteral("connect_timeout"), kConnectTimeoutSeconds)};
    if (!QCoreApplication::applicationName().isEmpty()) {
        options << quotedOption(QStringLiteral("fallback_application_name"),
                                QCoreApplication::applicationName());
    }
    // libpq takes the last value of a parameter given twice.
    for (const auto &[name, value] : location.parameters) {
        if (name == kOptionsParameter)
            session += u' ' + value;
        else
            options << quotedOption(name, value);
    }
    options << quotedOption(kOptionsParameter, session);
    return options.join(u' ');
}

SqlConnection::SqlConnection(const RecordLocation &location)
    : m_location(location)
    , m_dialect(location.kind == RecordLocation::Kind::Sqlite ? SqlDialect::Sqlite
                                                              : SqlDialect::PostgreSql)
    , m_name(QStringLiteral("drova-records-%1").arg(connectionCount++))
{}

SqlConnection::~SqlConnection()
{
    close();
}

void SqlConnection::close()
{
    m_migrated = false;
    // The driver goes first, and the connection with it: the prepared statements are not freed
    // one by one on a connection that may be gone, which Qt would warn of on stderr.
    if (m_database.isValid()) {
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    m_insertRecord.reset();
    m_insertMeasurement.reset();
}

bool SqlConnection::run(const QString &statement)
{
    QSqlQuery query(m_database);
    if (query.exec(statement))
        return true;
    m_lastError = oneLine(query.lastError());
    if (m_dialect == SqlDialect::Sqlite
        && kSqliteBusyCodes.contains(query.lastError().nativeErrorCode())) {
        m_lastError.prepend(QStringLiteral("busy: "));
    }
    return false;
}

bool SqlConnection::alive()
{
    if (!m_database.isOpen())
        return false;
    if (m_dialect == SqlDialect::Sqlite)
        return !m_lastError.startsWith(QStringLiteral("busy: "));
    QSqlQuery query(m_database);
    return query.exec(QStringLiteral("SELECT 1"));
}

SqlConnection::Result SqlConnection::failed(const QString &what)
{
    const QString reason = what + QStringLiteral(": ") + m_lastError;
    return {alive() ? Status::Refused : Status::Unreachable, reason};
}

SqlConnection::Result SqlConnection::rollBack(const QString &what)
{
    const QString error = m_lastError;
    run(QStringLiteral("ROLLBACK"));
    m_lastError = error;
    return failed(what);
}

SqlConnection::Result SqlConnection::connect()
{
    const bool sqlite = m_dialect == SqlDialect::Sqlite;
    const QString driver = sqlite ? kSqliteDriver : kPostgresDriver;
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        return {Status::Refused,
                QStringLiteral("Qt's %1 driver is not installed (Debian: %2)")
                    .arg(sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"),
                         sqlite ? QStringLiteral("libqt6sql6-sqlite")
                                : QStringLiteral("libqt6sql6-psql"))};
    }
    m_database = QSqlDatabase::addDatabase(driver, m_name);
    if (sqlite) {
        const QFileInfo file(m_location.path);
        if (file.isDir())
            return {Status::Refused, QStringLiteral("a directory, not a file")};
        // Made when missing, with the directories above it.
        QDir().mkpath(file.absolutePath());
        m_database.setDatabaseName(m_location.path);
        m_database.setConnectOptions(kSqliteOptions);
    } else {
        m_database.setHostName(m_location.host);
        m_database.setPort(m_location.port);
        m_database.setDatabaseName(m_location.database);
        m_database.setUserName(m_location.user);
        m_database.setConnectOptions(postgresConnectOptions(m_location));
    }
    if (!m_database.open()) {
        const Result result{sqlite ? Status::Refused : Status::Unreachable,
                            oneLine(m_database.lastError())};
        close();
        return result;
    }
    for (const QString &setting : sqlite ? kSqliteSettings : QStringList()) {
        if (!run(setting)) {
            const Result result = failed(setting);
            close();
            return result;
        }
    }
    return {};
}

SqlConnection::Result SqlConnection::open()
{
    if (m_migrated)
        return {};
    m_lastError.clear();
    Result result = connect();
    if (result.kept())
        result = migrate();
    m_migrated = result.kept();
    if (!m_migrated)
        close();
    return result;
}

bool SqlConnection::prepareInsert()
{
    if (m_insertRecord)
        return true;
    m_insertRecord.emplace(m_database);
    if (m_insertRecord->prepare(m_dialect == SqlDialect::PostgreSql ? insertRecordWithMeasurements()
                                                                    : insertRecord())) {
        return true;
    }
    m_lastError = oneLine(m_insertRecord->lastError());
    m_insertRecord.reset();
    return false;
}

bool SqlConnection::writeMeasurements(const RecordRow &row)
{
    if (row.measurements.isEmpty())
        return true;
    if (!m_insertMeasurement) {
        m_insertMeasurement.emplace(m_database);
        if (!m_insertMeasurement->prepare(insertMeasurement())) {
            m_lastError = oneLine(m_insertMeasurement->lastError());
            m_insertMeasurement.reset();
            return false;
        }
    }
    QSqlQuery &insert = *m_insertMeasurement;
    for (const MeasurementRow &measurement : row.measurements) {
        insert.bindValue(0, row.id);
        insert.bindValue(1, measurement.testIndex);
        insert.bindValue(2, measurement.position);
        insert.bindValue(3, measurement.test);
        insert.bindValue(4, measurement.name);
        insert.bindValue(5, nullable(measurement.number));
        insert.bindValue(6, nullable(measurement.text));
        insert.bindValue(7, nullable(measurement.unit));
        insert.bindValue(8, nullable(measurement.min));
        insert.bindValue(9, nullable(measurement.max));
        insert.bindValue(10, measurement.verdict);
        if (!insert.exec()) {
            m_lastError = oneLine(insert.lastError());
            return false;
        }
    }
    return true;
}

void SqlConnection::bindRecord(const RecordRow &row)
{
    QSqlQuery &insert = *m_insertRecord;
    insert.bindValue(0, row.id);
    insert.bindValue(1, nullable(row.serial));
    insert.bindValue(2, row.port);
    insert.bindValue(3, row.station);
    insert.bindValue(4, nullable(row.operatorName));
    insert.bindValue(5, row.script);
    insert.bindValue(6, row.start);
    insert.bindValue(7, row.end);
    insert.bindValue(8, row.outcome);
    insert.bindValue(9, QString::fromUtf8(row.json));
}

SqlConnection::Result SqlConnection::write(const RecordRow &row)
{
    if (!prepareInsert())
        return failed(QStringLiteral("the records' table"));
    if (m_dialect == SqlDialect::PostgreSql)
        return writeAtOnce(row);
    if (!run(beginWriting(m_dialect)))
        return failed(QStringLiteral("the transaction"));
    bindRecord(row);
    QSqlQuery &insert = *m_insertRecord;
    if (!insert.exec()) {
        m_lastError = oneLine(insert.lastError());
        return rollBack(QStringLiteral("the record"));
    }
    const bool inserted = insert.numRowsAffected() > 0;
    if (inserted && !writeMeasurements(row))
        return rollBack(QStringLiteral("the measurements"));
    if (!run(QStringLiteral("COMMIT")))
        return rollBack(QStringLiteral("the commit"));
    return {inserted ? Status::Stored : Status::AlreadyThere, {}};
}

SqlConnection::Result SqlConnection::writeAtOnce(const RecordRow &row)
{
    QJsonArray measurements;
    for (const MeasurementRow &measurement : row.measurements) {
        const auto orNull = [](const auto &value) {
            return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
        };
        measurements.append(
            QJsonObject{{QStringLiteral("test_index"), measurement.testIndex},
                        {QStringLiteral("position"), measurement.position},
                        {QStringLiteral("test"), measurement.test},
                        {QStringLiteral("name"), measurement.name},
                        {QStringLiteral("value_number"), orNull(measurement.number)},
                        {QStringLiteral("value_text"), orNull(measurement.text)},
                        {QStringLiteral("unit"), orNull(measurement.unit)},
                        {QStringLiteral("limit_min"), orNull(measurement.min)},
                        {QStringLiteral("limit_max"), orNull(measurement.max)},
                        {QStringLiteral("verdict"), measurement.verdict}});
    }
    bindRecord(row);
    QSqlQuery &insert = *m_insertRecord;
    insert.bindValue(10,
                     QString::fromUtf8(QJsonDocument(measurements).toJson(QJsonDocument::Compact)));
    if (!insert.exec() || !insert.next()) {
        m_lastError = oneLine(insert.lastError());
        return failed(QStringLiteral("the record"));
    }
    const bool inserted = insert.value(0).toInt() > 0;
    insert.finish();
    return {inserted ? Status::Stored : Status::AlreadyThere, {}};
}

SqlConnection::Result SqlConnection::put(const RecordRow &row)
{
    Result result = open();
    if (result.kept())
        result = write(row);
    if (result.status != Status::Unreachable)
        return result;
    // The server may have restarted since the connection was made: once more, on a new one.
    // A record that did get in before the connection went is not written twice.
    close();
    result = open();
    return result.kept() ? write(row) : result;
}

std::optional<QList<QJsonObject>> SqlConnection::history(const QString &serial, QString &error)
{
    bool empty = false;
    const Result opened = openForReading(empty);
    if (!opened.kept()) {
        error = opened.reason;
        close();
        return std::nullopt;
    }
    // No records were ever kept here.
    if (empty)
        return QList<QJsonObject>{};
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!query.prepare(selectHistory())) {
        error = oneLine(query.lastError());
        return std::nullopt;
    }
    query.bindValue(0, serial);
    if (!query.exec()) {
        error = oneLine(query.lastError());
        return std::nullopt;
    }
    QList<QJsonObject> records;
    while (query.next()) {
        QJsonParseError parsed{};
        const QJsonDocument record
            = QJsonDocument::fromJson(query.value(0).toString().toUtf8(), &parsed);
        if (parsed.error != QJsonParseError::NoError || !record.isObject()) {
            error
                = QStringLiteral("a record of %1 in the database is not a JSON object").arg(serial);
            return std::nullopt;
        }
        records.append(record.object());
    }
    return records;
}

} // namespace drova
