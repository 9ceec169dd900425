// SPDX-License-Identifier: GPL-3.0-or-later
// Exchange statistics: command kinds, waits in and medians and percentiles out, memory cycles.
#include "exchange_statistics.h"

#include <QRegularExpression>
#include <QTest>

using namespace drova;
using namespace std::string_literals;

using Waits = std::vector<int64_t>;
Q_DECLARE_METATYPE(Waits)

namespace {

// The exchange with the outcome that the console gives it.
void add(ExchangeStatistics &statistics,
         std::string_view frame,
         std::string_view reply,
         ReplyEnd end,
         int64_t waitedMs)
{
    // Outcomes come from exchangeOutcome itself, so the counts per kind follow the reply rules
    // rather than hand-picked values.
    statistics.addExchange(frame, reply, end, waitedMs, exchangeOutcome(frame, reply, end, false));
}

} // namespace

class TestExchangeStatistics : public QObject
{
    Q_OBJECT

private slots:
    void commandKind_data();
    void commandKind();
    void waitFigures_data();
    void waitFigures();
    void outcomesAreCountedPerKind();
    void memoryCycles();
};

void TestExchangeStatistics::commandKind_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("kind");

    // Each kind is cut from the frame by the pairs below. "@LY" gives "@L" and "#S-5" gives "#S",
    // but "#E1" keeps its digit, "#OX" keeps its axis and "L1" drops everything after it.
    const std::pair<const char *, const char *> rows[] = {
        {"@X\r", "@X"},
        {"@V\r", "@V"},
        {"@LY\r", "@L"},
        {"#S200\x01", "#S"},
        {"#S-5\x01", "#S"},
        {"#E1,600,0\x01", "#E1"},
        {"#E2,600,0\x01", "#E2"},
        {"#OX,25\r", "#OX"},
        {"#DZ,1,0,0,0\x01", "#DZ"},
        {"L1,x400,Y-25\x01", "L1"},
        {"L1\x01", "L1"},
        {"$Hxz\x01", "$H"},
        {"A05\x01", "A"},
        {"W-1\x01", "W"},
        {"@B\r", "@B"},
        {"", ""},
    };
    for (const auto &[frame, kind] : rows) {
        const QString text = QString::fromLatin1(frame);
        QString name = text;
        // Control bytes such as CR and 0x01 are stripped from the row names. The empty frame would
        // leave no name, so it is called "no command".
        name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
        QTest::newRow(name.isEmpty() ? "no command" : qPrintable(name)) << text << kind;
    }
}

void TestExchangeStatistics::commandKind()
{
    QFETCH(QString, frame);
    QFETCH(QString, kind);
    QCOMPARE(QString::fromStdString(ExchangeStatistics::commandKind(frame.toStdString())), kind);
}

void TestExchangeStatistics::waitFigures_data()
{
    QTest::addColumn<Waits>("waits");
    QTest::addColumn<qint64>("median");
    QTest::addColumn<qint64>("p99");
    QTest::addColumn<qint64>("maximum");

    QTest::newRow("one") << Waits{7} << qint64(7) << qint64(7) << qint64(7);
    // Nearest rank picks the wait at position ceil(p·n) in sorted order. For {1,5,9} the median is
    // at position 2, giving 5.
    QTest::newRow("odd, unordered") << Waits{9, 1, 5} << qint64(5) << qint64(9) << qint64(9);
    // Nearest rank: the lower of the two middle waits, never a wait that did not occur.
    QTest::newRow("even") << Waits{4, 1, 3, 2} << qint64(2) << qint64(4) << qint64(4);
    QTest::newRow("repeated") << Waits{8, 8, 8, 3000} << qint64(8) << qint64(3000) << qint64(3000);
    Waits hundred;
    for (int64_t ms = 1; ms <= 100; ++ms)
        hundred.push_back(ms);
    // For the waits 1 to 100, the median at position 50 is 50 and p99 at position 99 is 99.
    QTest::newRow("1 to 100") << hundred << qint64(50) << qint64(99) << qint64(100);
    Waits thousand(990, 10);
    thousand.insert(thousand.end(), 10, 3000);
    // With 990 tens followed by 10 waits of 3000, position 990 of 1000 is still 10.
    QTest::newRow("one percent slow") << thousand << qint64(10) << qint64(10) << qint64(3000);
    // Adding one more wait makes 1001 values. ceil(0.99 · 1001) = 991 falls on the first 3000.
    thousand.push_back(3000);
    QTest::newRow("just over one percent slow")
        << thousand << qint64(10) << qint64(3000) << qint64(3000);
}

void TestExchangeStatistics::waitFigures()
{
    QFETCH(Waits, waits);
    QFETCH(qint64, median);
    QFETCH(qint64, p99);
    QFETCH(qint64, maximum);

    ExchangeStatistics statistics;
    for (const int64_t ms : waits)
        statistics.addExchange(
            "@X\r", "@X000000\r", ReplyEnd::CarriageReturn, ms, {Outcome::Acknowledged, {}});
    // The frame "@X\r" is filed under the kind "@X".
    const WaitDistribution &distribution = statistics.commandKinds().at("@X").waits;
    QCOMPARE(distribution.count(), qint64(waits.size()));
    QCOMPARE(distribution.median(), median);
    QCOMPARE(distribution.percentile(WaitDistribution::kP99), p99);
    QCOMPARE(distribution.maximum(), maximum);
}

void TestExchangeStatistics::outcomesAreCountedPerKind()
{
    ExchangeStatistics statistics;
    add(statistics, "#S200\x01", "OK\r", ReplyEnd::CarriageReturn, 12);
    add(statistics, "#S300\x01", "", ReplyEnd::Silence, 3000);
    add(statistics, "#S400\x01", "", ReplyEnd::PortClosed, 0);
    add(statistics, "L1,x4\x01", "OK\x03\r", ReplyEnd::CarriageReturn, 20);
    // A reply cut at the cap counts as neither acknowledged nor unacknowledged, so L1 shows 1 and
    // 0.
    add(statistics, "L1,x4\x01", std::string(255, 'z'), ReplyEnd::ReplyCap, 40);

    const auto &kinds = statistics.commandKinds();
    QCOMPARE(kinds.size(), std::size_t{2});
    const CommandKindFigures &speed = kinds.at("#S");
    QCOMPARE(speed.count, 3);
    QCOMPARE(speed.outcome(Outcome::Acknowledged), 1);
    QCOMPARE(speed.outcome(Outcome::NoAcknowledgment), 1);
    // The command refused with the port closed never waited.
    QCOMPARE(speed.waits.count(), 2);
    QCOMPARE(speed.waits.maximum(), 3000);
    const CommandKindFigures &vector = kinds.at("L1");
    QCOMPARE(vector.count, 2);
    QCOMPARE(vector.outcome(Outcome::Acknowledged), 1);
    QCOMPARE(vector.outcome(Outcome::NoAcknowledgment), 0);

    // clear must change the revision, so that a reader comparing revisions notices the emptied
    // figures.
    const uint64_t before = statistics.revision();
    statistics.clear();
    QVERIFY(statistics.commandKinds().empty());
    QVERIFY(statistics.revision() != before);
}

// Trace of the memory spans: full at 100, empty at 400 (300 ms); full at 1000, empty at 1100 (100
// ms); full at 2000, empty at 2900 (900 ms); then full again at 5000 and still full. That gives
// three cycles with median 300 and maximum 900.
void TestExchangeStatistics::memoryCycles()
{
    ExchangeStatistics statistics;
    statistics.addBytesRead("\x02\r", 0); // empty without having been full: no cycle
    statistics.addBytesRead("OK\x03\r", 100);
    statistics.addBytesRead("\x03", 150); // still the same full span
    statistics.addBytesRead("\x02\r", 400);
    statistics.addBytesRead("OK\x03\r", 1000);
    statistics.addBytesRead("\x02", 1100);
    statistics.addBytesRead("OK\x03\r", 2000);
    statistics.addBytesRead("OK\x02\r", 2900);
    statistics.addBytesRead("ERR\x03\r", 5000);

    const MemoryCycles &memory = statistics.memoryCycles();
    QCOMPARE(memory.completed, 3);
    QCOMPARE(memory.fullDurations.median(), 300);
    QCOMPARE(memory.fullDurations.maximum(), 900);
    QVERIFY(memory.fullNow);
}

QTEST_GUILESS_MAIN(TestExchangeStatistics)
#include "tst_exchange_statistics.moc"
