// SPDX-License-Identifier: GPL-3.0-or-later
// The spool's reader under any file that may lie in a spool directory: a file that is no record
// is set aside with its reason in one line, and never reaches the database; one that is taken has
// columns that hold to the record's rules (a UUID, a serial number that can name a file, times in
// the record's form, a known outcome and verdicts) and is kept in an SQLite store whole, once,
// and read back by its serial number as it was.
#include "record_columns.h"
#include "record_spool.h"
#include "record_store.h"
#include "serial_number.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdlib>

using namespace drova;

namespace {

const QString kTimeForm
    = QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z$");
const QString kUuidForm
    = QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

// What lives as long as the fuzzer: its application (the store's thread runs an event loop), a
// directory in memory where there is one, and one store there.
struct Fixture
{
    int argc = 1;
    char name[20] = "fuzz_spooled_record";
    char *argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QTemporaryDir dir{QDir(QStringLiteral("/dev/shm")).exists()
                          ? QStringLiteral("/dev/shm/fuzz_spooled_record-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/fuzz_spooled_record-XXXXXX")};
    RecordLocation location = std::get<RecordLocation>(
        parseRecordLocation(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("r.sqlite"))));
    std::unique_ptr<RecordStore> store = makeRecordStore(location);
    RecordSpool spool{dir.filePath(QStringLiteral("spool")), location};
    // A connection of the fuzzer's own, which empties the database before each record, so that
    // what is read back can only be that record.
    QSqlDatabase cleaner;

    Fixture()
    {
        if (!store->open().kept())
            std::abort();
        cleaner = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cleaner"));
        cleaner.setDatabaseName(location.path);
        if (!cleaner.open())
            std::abort();
    }

    void empty()
    {
        QSqlQuery query(cleaner);
        if (!query.exec(QStringLiteral("DELETE FROM measurements"))
            || !query.exec(QStringLiteral("DELETE FROM records"))) {
            std::abort();
        }
    }
};

Fixture &fixture()
{
    // Never destroyed: the store's thread runs until the process ends.
    static Fixture *const kFixture = new Fixture;
    return *kFixture;
}

bool hasNoCharacter(const QString &text)
{
    return text.contains(QChar(0));
}

void requireColumns(const RecordRow &row, const QJsonObject &record)
{
    static const QRegularExpression time(kTimeForm);
    static const QRegularExpression uuid(kUuidForm);
    if (!uuid.match(row.id).hasMatch() || !time.match(row.start).hasMatch()
        || !time.match(row.end).hasMatch() || (row.serial && serialProblem(*row.serial))
        || hasNoCharacter(row.station) || hasNoCharacter(row.port) || hasNoCharacter(row.script)
        || QJsonDocument::fromJson(row.json).object() != record) {
        std::abort();
    }
    for (const MeasurementRow &measurement : row.measurements) {
        if (measurement.name.isEmpty() || hasNoCharacter(measurement.name)
            || hasNoCharacter(measurement.test)
            || (measurement.verdict != QLatin1String("pass")
                && measurement.verdict != QLatin1String("fail"))) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    Fixture &f = fixture();
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto row = readSpooledRecord(bytes);
    if (std::holds_alternative<RecordRow>(row))
        f.empty();

    // The same bytes as a spooled file, delivered as a run delivers it.
    QDir().mkpath(f.spool.path());
    const QString path = QDir(f.spool.path()).filePath(QStringLiteral("input.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    const RecordSpool::Delivery delivery = f.spool.deliver(*f.store);

    if (const auto *problem = std::get_if<QString>(&row)) {
        if (problem->isEmpty() || problem->contains(u'\n') || delivery.delivered != 0
            || delivery.problems.size() != 1 || !QFile::exists(path + QStringLiteral(".refused"))) {
            std::abort();
        }
        QFile::remove(path + QStringLiteral(".refused"));
        return 0;
    }
    const QJsonObject record = QJsonDocument::fromJson(bytes).object();
    const RecordRow &columns = std::get<RecordRow>(row);
    requireColumns(columns, record);
    // Kept once, the file gone, and read back as it went in.
    if (delivery.delivered != 1 || !delivery.problems.isEmpty() || QFile::exists(path))
        std::abort();
    if (f.store->put(record).status != RecordStore::Status::AlreadyThere)
        std::abort();
    if (columns.serial) {
        QString error;
        const auto history = f.store->history(*columns.serial, error);
        if (!history || *history != QList<QJsonObject>{record})
            std::abort();
    }
    return 0;
}
