// SPDX-License-Identifier: GPL-3.0-or-later
// The spool: records kept as files, one directory a database, delivered oldest first and removed
// only once kept; a file that is no record (not JSON, no id, a link, a FIFO) set aside without
// stopping the rest; a record that the database refuses left where it is; a database that cannot
// be reached leaving them all.
#include "record_spool.h"
#include "record_store.h"
#include "run_reports.h"
#include "sample_records.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>

#include <sys/stat.h>

using namespace drova;
using namespace drova::test;

namespace {

const QDateTime kMonday(QDate(2025, 3, 10), QTime(8, 0), Qt::UTC);

RecordLocation locationOf(const QString &text)
{
    return std::get<RecordLocation>(parseRecordLocation(text));
}

// A store that answers each put with the next of the statuses it was given (Stored when they
// are used up), and keeps what it was given.
class ScriptedStore final : public RecordStore
{
public:
    explicit ScriptedStore(QList<Status> answers = {})
        : RecordStore(locationOf(QStringLiteral("postgresql://line@db1/records")))
        , m_answers(std::move(answers))
    {}

    QList<QJsonObject> given;

    Result open() override { return {}; }
    Result put(const QJsonObject &record) override
    {
        given << record;
        const Status status = m_answers.isEmpty() ? Status::Stored : m_answers.takeFirst();
        return {status, status == Status::Stored ? QString() : QStringLiteral("no")};
    }
    std::optional<QList<QJsonObject>> history(const QString &, QString &) override { return {}; }

private:
    QList<Status> m_answers;
};

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

class TestRecordSpool : public QObject
{
    Q_OBJECT

private slots:
    void keepsARecordOnceInTheDirectoryOfItsDatabase();
    void deliversOldestFirstAndRemovesWhatIsKept();
    void setsAsideWhatIsNoRecord();
    void leavesWhatIsRefusedAndStopsWhenUnreachable();
};

void TestRecordSpool::keepsARecordOnceInTheDirectoryOfItsDatabase()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("state/drova/spool"));
    RecordSpool spool(root, locationOf(QStringLiteral("postgresql://line@db1/records")));
    RecordSpool other(root, locationOf(QStringLiteral("postgresql://line@db2/records")));
    QVERIFY(spool.path().startsWith(root + QStringLiteral("/postgresql-")));
    QVERIFY(spool.path() != other.path());

    const QJsonObject record = sampleRecord(QStringLiteral("4711"), kMonday);
    QString error;
    const QString path = spool.keep(record, error);
    QCOMPARE(spool.keep(record, error), path);
    QCOMPARE(spool.files(), QStringList{path});
    QCOMPARE(nameOf(path),
             QStringLiteral("20250310T080000Z_%1.json").arg(record.value("id").toString()));
    QCOMPARE(QJsonDocument::fromJson(readFile(path)).object(), record);
    QVERIFY(other.files().isEmpty());
    // Who tested what, the user's own.
    struct stat status
    {
    };
    QCOMPARE(::stat(QFile::encodeName(spool.path()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0700u);
}

void TestRecordSpool::deliversOldestFirstAndRemovesWhatIsKept()
{
    QTemporaryDir dir;
    RecordSpool spool(dir.path(), locationOf(QStringLiteral("sqlite:records.sqlite")));
    const QList<QJsonObject> records{sampleRecord(QStringLiteral("3"), kMonday.addDays(2)),
                                     sampleRecord(QStringLiteral("1"), kMonday),
                                     sampleRecord(QStringLiteral("2"), kMonday.addDays(1))};
    QString error;
    for (const QJsonObject &record : records)
        QVERIFY(!spool.keep(record, error).isEmpty());
    // One of them got in before, and only its file was left: it is removed all the same.
    ScriptedStore store({RecordStore::Status::Stored, RecordStore::Status::AlreadyThere});
    const RecordSpool::Delivery delivery = spool.deliver(store);
    QCOMPARE(store.given, (QList<QJsonObject>{records[1], records[2], records[0]}));
    QCOMPARE(delivery.delivered, 3);
    QCOMPARE(delivery.waiting, 0);
    QVERIFY(delivery.problems.isEmpty());
    QVERIFY(spool.files().isEmpty());
    QCOMPARE(QDir(spool.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void TestRecordSpool::setsAsideWhatIsNoRecord()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    RecordSpool spool(dir.path(), locationOf(QStringLiteral("sqlite:records.sqlite")));
    const QJsonObject record = sampleRecord(QStringLiteral("4711"), kMonday);
    QString error;
    const QString kept = spool.keep(record, error);
    const QDir directory(spool.path());
    const auto put = [&](const QString &name, const QByteArray &bytes) {
        QFile file(directory.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    };
    QJsonObject noId = sampleRecord(QStringLiteral("4712"), kMonday);
    noId.remove(QStringLiteral("id"));
    put(QStringLiteral("1_cut.json"), "{\"record\": 1, \"id\": ");
    put(QStringLiteral("2_list.json"), "[]");
    put(QStringLiteral("3_no_id.json"), QJsonDocument(noId).toJson());
    // A link to a record elsewhere, and a FIFO that no one writes to: neither is read.
    QVERIFY(
        QFile::link(writeFile(elsewhere, QStringLiteral("r.json"), QJsonDocument(record).toJson()),
                    directory.filePath(QStringLiteral("4_link.json"))));
    QCOMPARE(
        ::mkfifo(QFile::encodeName(directory.filePath(QStringLiteral("5_fifo.json"))).constData(),
                 0600),
        0);

    ScriptedStore store;
    const RecordSpool::Delivery delivery = spool.deliver(store);
    QCOMPARE(store.given, QList<QJsonObject>{record});
    QCOMPARE(delivery.delivered, 1);
    QCOMPARE(delivery.waiting, 0);
    const QStringList expected{"1_cut.json: not a record (not JSON",
                               "2_list.json: not a record (not a JSON object)",
                               "3_no_id.json: not a record (/id: not a string)",
                               "4_link.json: not a record (a link, which is not followed)",
                               "5_fifo.json: not a record (not a regular file)"};
    QCOMPARE(delivery.problems.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QVERIFY2(delivery.problems[i].startsWith(directory.filePath(expected[i])),
                 qPrintable(delivery.problems[i]));
        QVERIFY2(
            delivery.problems[i].endsWith(
                QStringLiteral("; set aside as %1.refused").arg(expected[i].section(u':', 0, 0))),
            qPrintable(delivery.problems[i]));
    }
    QCOMPARE(directory.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{"1_cut.json.refused",
                          "2_list.json.refused",
                          "3_no_id.json.refused",
                          "4_link.json.refused",
                          "5_fifo.json.refused"}));
    QVERIFY(!QFile::exists(kept));
    // Set aside, they are not read again.
    QCOMPARE(spool.deliver(store).problems, QStringList{});
}

void TestRecordSpool::leavesWhatIsRefusedAndStopsWhenUnreachable()
{
    QTemporaryDir dir;
    RecordSpool spool(dir.path(), locationOf(QStringLiteral("sqlite:records.sqlite")));
    QString error;
    QStringList paths;
    for (int day = 0; day < 4; ++day)
        paths << spool.keep(sampleRecord(QStringLiteral("4711"), kMonday.addDays(day)), error);

    // The first refused (it stays, the next goes on), the second kept, the third finds the
    // database gone: it and the fourth stay, and the fourth is not tried.
    ScriptedStore store({RecordStore::Status::Refused,
                         RecordStore::Status::Stored,
                         RecordStore::Status::Unreachable});
    const RecordSpool::Delivery delivery = spool.deliver(store);
    QCOMPARE(store.given.size(), 3);
    QCOMPARE(delivery.delivered, 1);
    QCOMPARE(delivery.waiting, 3);
    QCOMPARE(
        delivery.problems,
        (QStringList{QStringLiteral("%1: postgresql://line@db1/records refused it: no; it stays")
                         .arg(paths[0]),
                     QStringLiteral("postgresql://line@db1/records cannot be reached: no; 3 "
                                    "spooled records wait")}));
    QCOMPARE(spool.files(), (QStringList{paths[0], paths[2], paths[3]}));
}

QTEST_GUILESS_MAIN(TestRecordSpool)
#include "tst_record_spool.moc"
