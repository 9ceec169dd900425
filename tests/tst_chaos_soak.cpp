// SPDX-License-Identifier: GPL-3.0-or-later
// The chaos soak's short form, with a fixed seed: the console core against the simulator under
// every fault at once, its books checked at the end. Beside it, the soak's own parts: the same
// seed gives the same schedule, and the check of the books finds each kind of break, at the
// exchange where it happened.
#include "chaos_books.h"
#include "chaos_schedule.h"
#include "chaos_soak.h"

#include "exchange_statistics.h"
#include "line_server.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace drova;
using namespace drova::test;

namespace {

constexpr uint32_t kSeed = 28;
// Long enough for every fault to come several times, short enough for a test.
constexpr int64_t kShortRunMs = 45000;
constexpr int64_t kScheduleMs = 600000;
const std::string kVector = "L1,x4000,y4000,z4000\r";
const std::string kStatusQuery = "@X\r";
const std::string kVectorKind = "L1";
const std::string kStatusKind = "@X";

// Small books as the soak writes them, built exchange by exchange.
class Books
{
public:
    // A frame written, received by the simulator (unless `received` is false), and its
    // exchange ended with `outcome`.
    void exchange(const std::string &frame, Outcome outcome, bool received = true)
    {
        out(frame, received);
        ended(frame, outcome);
    }
    void out(const std::string &frame, bool received = true)
    {
        record({{"direction", "out"}, {"hex", hex(frame)}});
        m_writes << counts.simulatorDrops << " ok " << hex(frame, '\0').toStdString()
                 << (memoryFull ? kWrittenWhileFull : std::string_view()) << '\n';
        if (received)
            this->received(printableBytes(frame));
        if (ExchangeStatistics::commandKind(frame) == kVectorKind)
            ++counts.vectorsCounted;
    }
    // The exchange's record; the statistics take it unless `counted` is false.
    void ended(const std::string &frame, Outcome outcome, bool counted = true)
    {
        record({{"event", "exchange"},
                {"command", QString::fromStdString(frame)},
                {"outcome", QString::fromUtf8(outcomeName(outcome))}});
        const std::string kind = ExchangeStatistics::commandKind(frame);
        if (counted)
            ++m_statistics[kind][outcomeIndex(outcome)];
        statisticsLine(kind, m_statistics[kind]);
    }
    // A frame as the simulator's log shows it, received in place of one written, on the line
    // `line` (the one it serves now unless given).
    void received(const std::string &shown, std::optional<int64_t> line = std::nullopt)
    {
        m_frames << line.value_or(counts.simulatorDrops) << '\t' << shown << '\n';
    }
    void in(const std::string &bytes) { record({{"direction", "in"}, {"hex", hex(bytes)}}); }
    void lost()
    {
        record({{"event", "device lost"}});
        ++counts.simulatorDrops;
    }
    void back() { record({{"event", "device back"}}); }
    void extraWrite(const std::string &frame)
    {
        m_writes << counts.simulatorDrops << " ok " << hex(frame, '\0').toStdString() << '\n';
    }

    std::vector<Invariant> check()
    {
        std::istringstream wire(m_wire.str());
        std::istringstream writes(m_writes.str());
        std::istringstream statistics(m_statisticsLedger.str());
        std::istringstream frames(m_frames.str());
        ChaosTotals totals;
        return checkBooks({wire, writes, statistics, frames}, counts, totals);
    }

    ChaosCounts counts;
    // What the console reported of the memory at the writes that follow.
    bool memoryFull = false;

private:
    // The wire log spaces its bytes, the ledger of writes does not.
    static QString hex(const std::string &bytes, char separator = ' ')
    {
        return QString::fromLatin1(QByteArray::fromStdString(bytes).toHex(separator));
    }
    void statisticsLine(const std::string &kind,
                        const std::array<int64_t, kOutcomeCount> &byOutcome)
    {
        m_statisticsLedger << kind << '\t';
        for (std::size_t i = 0; i < byOutcome.size(); ++i)
            m_statisticsLedger << (i == 0 ? "" : " ") << byOutcome[i];
        m_statisticsLedger << '\n';
    }
    void record(const QJsonObject &object)
    {
        m_wire << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << '\n';
    }

    std::ostringstream m_wire;
    std::ostringstream m_writes;
    std::ostringstream m_statisticsLedger;
    std::ostringstream m_frames;
    std::map<std::string, std::array<int64_t, kOutcomeCount>> m_statistics;
};

using Fixture = void (*)(Books &);

} // namespace

class TestChaosSoak : public QObject
{
    Q_OBJECT

private slots:
    void sameSeedSameSchedule();
    void booksFindEachBreak_data();
    void booksFindEachBreak();
    void shortSoakKeepsTheBooks();
};

void TestChaosSoak::sameSeedSameSchedule()
{
    const std::vector<ScheduledSwitch> schedule = chaosSchedule(kSeed, kScheduleMs);
    QVERIFY(schedule == chaosSchedule(kSeed, kScheduleMs));
    QVERIFY(schedule != chaosSchedule(kSeed + 1, kScheduleMs));
    QVERIFY(std::ranges::is_sorted(schedule, {}, &ScheduledSwitch::atMs));
    std::set<std::string> names;
    for (const ScheduledSwitch &scheduled : schedule)
        names.insert(switchName(scheduled.line));
    const std::set<std::string> every{
        "delay", "drop", "garble", "memory", "no-cr", "rate", "refuse", "silent"};
    QCOMPARE(names, every);
}

void TestChaosSoak::booksFindEachBreak_data()
{
    QTest::addColumn<Fixture>("fixture");
    // Empty: every rule holds.
    QTest::addColumn<QString>("broken");
    QTest::addColumn<int>("atExchange");

    QTest::newRow("all held") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.in("\x03\r");
        b.memoryFull = true;
        b.exchange(kStatusQuery, Outcome::Acknowledged);
        // A query may go out while the memory is full; this one is lost with the line.
        b.out(kStatusQuery, false);
        b.lost();
        b.ended(kStatusQuery, Outcome::DeviceFailed);
        b.ended(kStatusQuery, Outcome::PortClosed);
        b.back();
        // The memory reported full went with the line.
        b.memoryFull = false;
        b.exchange(kVector, Outcome::Acknowledged);
    }) << QString() << 0;
    QTest::newRow("part of a frame before a drop, joined with the next") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.out(kVector, false);
        b.lost();
        b.ended(kVector, Outcome::DeviceFailed);
        b.back();
        b.out(kVector, false);
        b.received("L1,x40" + printableBytes(kVector));
        b.ended(kVector, Outcome::Refused);
        b.out(kVector, false);
        b.received("L1,x4000,y4000,z4000L1,x4000,y4000<cut: 6 more><CR>");
        b.ended(kVector, Outcome::Refused);
    }) << QString() << 0;
    QTest::newRow("a frame lost in a drop, the same frame after the return")
        << Fixture([](Books &b) {
               b.exchange(kVector, Outcome::Acknowledged);
               b.out(kVector, false);
               b.lost();
               b.ended(kVector, Outcome::DeviceFailed);
               b.back();
               b.exchange(kVector, Outcome::Acknowledged);
               b.exchange(kVector, Outcome::Acknowledged);
               b.exchange(kStatusQuery, Outcome::Acknowledged);
           })
        << QString() << 0;
    QTest::newRow("a frame taken on a line it was not written to") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.out(kVector, false);
        b.received(printableBytes(kVector), 1);
        b.ended(kVector, Outcome::Acknowledged);
    }) << kSimulatorReceived << 2;
    QTest::newRow("a vector into a memory reported full") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.in("\x03\r");
        b.memoryFull = true;
        // A query may go out; a vector may not.
        b.exchange(kStatusQuery, Outcome::Acknowledged);
        b.exchange(kVector, Outcome::Acknowledged);
    }) << kNothingSentFullOrClosed << 3;
    QTest::newRow("a frame while the port was closed") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.lost();
        b.exchange(kStatusQuery, Outcome::DeviceFailed, false);
        b.counts.endedDuringDrop = true;
    }) << kNothingSentFullOrClosed << 2;
    QTest::newRow("statistics that missed an exchange") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.out(kVector);
        b.ended(kVector, Outcome::Refused, false);
        b.exchange(kVector, Outcome::Acknowledged);
    }) << kStatisticsEqualLog << 2;
    QTest::newRow("a write the log lacks") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.extraWrite(kVector);
    }) << kVectorsInLog << 1;
    QTest::newRow("a frame with no exchange") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.out(kVector);
        b.exchange(kVector, Outcome::Acknowledged);
    }) << kOneOutcome << 2;
    QTest::newRow("a loss without its return") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.lost();
    }) << kEveryLossReturns << 1;
    QTest::newRow("a frame lost with the line up") << Fixture([](Books &b) {
        b.exchange(kVector, Outcome::Acknowledged);
        b.exchange(kStatusQuery, Outcome::NoAcknowledgment, false);
        b.exchange(kVector, Outcome::Acknowledged);
    }) << kSimulatorReceived << 2;
}

void TestChaosSoak::booksFindEachBreak()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, broken);
    QFETCH(int, atExchange);
    Books books;
    fixture(books);
    for (const Invariant &invariant : books.check()) {
        const bool expectedBroken = invariant.name == broken.toStdString();
        QVERIFY2(invariant.held != expectedBroken,
                 (invariant.name + ": " + invariant.detail).c_str());
        if (expectedBroken)
            QCOMPARE(invariant.firstExchange, atExchange);
    }
}

void TestChaosSoak::shortSoakKeepsTheBooks()
{
    ChaosOptions options;
    options.seed = kSeed;
    options.durationMs = kShortRunMs;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine keeps what is freed: resident memory says nothing there.
    options.measuresMemory = false;
#endif
    std::printf("chaos_seed: %u\n", options.seed);
    const ChaosReport report = runChaosSoak(options);
    printChaosReport(report, stdout);
    std::fflush(stdout);
    QVERIFY2(report.refusedSwitch.empty(), report.refusedSwitch.c_str());
    for (const Invariant &invariant : report.invariants)
        QVERIFY2(invariant.held, (invariant.name + ": " + invariant.detail).c_str());
    // The run met the faults, and traffic went through between them.
    QVERIFY(report.totals.losses > 0);
    QVERIFY(report.totals.outcomes[outcomeIndex(Outcome::Acknowledged)] > 0);
    QVERIFY(report.totals.outcomes[outcomeIndex(Outcome::Refused)] > 0);
}

QTEST_GUILESS_MAIN(TestChaosSoak)
#include "tst_chaos_soak.moc"
