#include "chaos_books.h"

#include "display_text.h"
#include "exchange_statistics.h"
#include "line_server.h"
#include "protocol_bytes.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace drova::test {

namespace {

const std::string kVectorKind = "L1";

bool nextLine(std::istream &in, std::string &line)
{
    return static_cast<bool>(std::getline(in, line));
}

std::string hex(std::string_view bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex().toStdString();
}

std::optional<Outcome> outcomeNamed(const QString &word)
{
    for (const Outcome outcome : kOutcomes) {
        if (word == QLatin1String(outcomeName(outcome)))
            return outcome;
    }
    return std::nullopt;
}

bool isTerminator(char byte)
{
    return byte == kCarriageReturn || byte == kEndOfFrame;
}

// One frame: its terminator at the end and nowhere else.
bool isOneFrame(std::string_view bytes)
{
    return !bytes.empty() && isTerminator(bytes.back())
           && std::count_if(bytes.begin(), bytes.end(), isTerminator) == 1;
}

using OutcomeCounts = std::array<int64_t, kOutcomeCount>;

std::string countsText(const OutcomeCounts &counts)
{
    std::string text;
    for (const int64_t count : counts)
        text += (text.empty() ? "" : " ") + std::to_string(count);
    return text;
}

// The walk over the wire log, record by record.
class BookWalk
{
public:
    BookWalk(const ChaosLedgers &ledgers, ChaosTotals &totals)
        : m_ledgers(ledgers)
        , m_totals(totals)
    {
        m_simulatorHasFrame = nextLine(m_ledgers.simulatorFrames, m_simulatorFrame);
    }

    void record(const QJsonObject &record);
    void lineIsNoRecord(int64_t lineNumber)
    {
        oneOutcome.breakAt(current(),
                           "line " + std::to_string(lineNumber) + " of the wire log is no record");
    }
    void end(const ChaosCounts &counts);

    Invariant vectorsInLog{kVectorsInLog};
    Invariant oneOutcome{kOneOutcome};
    Invariant statisticsEqualLog{kStatisticsEqualLog};
    Invariant nothingSent{kNothingSentFullOrClosed};
    Invariant everyLossReturns{kEveryLossReturns};
    Invariant simulatorReceived{kSimulatorReceived};

private:
    // The exchange under way: the one after the last exchange record.
    int64_t current() const { return m_totals.exchanges + 1; }
    void written(const std::string &frame);
    void writeFailed(const std::string &frame);
    void exchangeEnded(const QJsonObject &record);
    // Whether the console had the memory reported full when it wrote.
    bool deviceWrite(const std::string &expected, const std::string &frame);
    void simulatorFrame(const std::string &frame);
    void compareStatistics(const std::string &kind);

    const ChaosLedgers &m_ledgers;
    ChaosTotals &m_totals;
    std::map<std::string, OutcomeCounts, std::less<>> m_logCounts;
    bool m_lost = false;
    // The frame written (or whose write failed) whose exchange record is still to come.
    std::optional<std::string> m_pending;
    std::string m_simulatorFrame;
    bool m_simulatorHasFrame = false;
    // Frames written since the last loss that the simulator has not received (yet).
    int64_t m_unreceived = 0;
    int64_t m_firstUnreceivedExchange = 0;
    // Frames that a joined line stood for: a frame cut by a drop and the next that completed
    // it arrive as one, which the walk gives to the first of the two. The frames after it are
    // then taken one line late, and as many as these go unmatched with no fault of the line.
    int64_t m_joined = 0;
    // Unmatched frames that the lines joined so far account for.
    bool excusedByJoins()
    {
        if (m_unreceived > m_joined)
            return false;
        m_joined -= m_unreceived;
        m_totals.simulatorFrames += m_unreceived;
        m_unreceived = 0;
        return true;
    }
};

void BookWalk::record(const QJsonObject &record)
{
    const QString direction = record.value(QStringLiteral("direction")).toString();
    const QString event = record.value(QStringLiteral("event")).toString();
    const std::string bytes
        = QByteArray::fromHex(record.value(QStringLiteral("hex")).toString().toLatin1())
              .toStdString();
    if (direction == QLatin1String("out")) {
        written(bytes);
    } else if (event == QLatin1String("write failed")) {
        writeFailed(bytes);
    } else if (event == QLatin1String("exchange")) {
        exchangeEnded(record);
    } else if (event == QLatin1String("device lost")) {
        if (m_lost)
            everyLossReturns.breakAt(current(), "a second loss before the return of the first");
        m_lost = true;
        ++m_totals.losses;
        // What the simulator did not receive of this line went with its drop.
        m_totals.lostInDrops += m_unreceived;
        m_unreceived = 0;
    } else if (event == QLatin1String("device back")) {
        if (!m_lost)
            everyLossReturns.breakAt(current(), "a return without a loss");
        m_lost = false;
        ++m_totals.returns;
    }
}

bool BookWalk::deviceWrite(const std::string &expected, const std::string &frame)
{
    std::string write;
    if (!nextLine(m_ledgers.writes, write)) {
        vectorsInLog.breakAt(current(),
                             "\"" + printableBytes(frame)
                                 + "\" is in the log, not among the "
                                   "writes to the device");
        return false;
    }
    const bool full = write.ends_with(kWrittenWhileFull);
    if (full)
        write.resize(write.size() - kWrittenWhileFull.size());
    if (write != expected) {
        vectorsInLog.breakAt(current(),
                             "the log has \"" + printableBytes(frame) + "\" (" + expected
                                 + ") where the device was given " + write);
    }
    return full;
}

void BookWalk::written(const std::string &frame)
{
    ++m_totals.framesWritten;
    const bool vector = ExchangeStatistics::commandKind(frame) == kVectorKind;
    if (vector)
        ++m_totals.vectorsWritten;
    const bool reportedFull = deviceWrite("ok " + hex(frame), frame);
    if (!isOneFrame(frame)) {
        vectorsInLog.breakAt(current(),
                             "the out record \"" + printableBytes(frame) + "\" is not one frame");
    }
    if (m_pending) {
        oneOutcome.breakAt(
            current(), "\"" + printableBytes(*m_pending) + "\" was written and had no exchange");
    }
    m_pending = frame;
    if (m_lost) {
        nothingSent.breakAt(current(),
                            "\"" + printableBytes(frame) + "\" written while the port was closed");
    }
    if (vector && reportedFull) {
        nothingSent.breakAt(current(),
                            "\"" + printableBytes(frame)
                                + "\" written while the memory was reported full");
    }
    simulatorFrame(frame);
}

void BookWalk::writeFailed(const std::string &frame)
{
    ++m_totals.writesFailed;
    deviceWrite("failed " + hex(frame), frame);
    if (m_pending) {
        oneOutcome.breakAt(
            current(), "\"" + printableBytes(*m_pending) + "\" was written and had no exchange");
    }
    m_pending = frame;
}

// Frames reach the simulator in the order written. One that did not may only be among the last
// ones written before the line dropped under them: a frame missing before one that arrived was
// lost with the line up. The part of a frame that arrived before its line dropped stays with
// the controller, as on a real line, and comes before the next frame that it receives.
void BookWalk::simulatorFrame(const std::string &frame)
{
    const std::string shown = printableBytes(frame);
    // Joined so, a frame may pass the controller's length and arrive cut, its end kept.
    const bool cutWithItsEnd
        = m_simulatorFrame.find("<cut: ") != std::string::npos
          && m_simulatorFrame.ends_with(printableBytes(frame.substr(frame.size() - 1)));
    if (m_simulatorHasFrame && (m_simulatorFrame.ends_with(shown) || cutWithItsEnd)) {
        if (m_simulatorFrame != shown)
            ++m_joined;
        if (m_unreceived > 0 && !excusedByJoins()) {
            simulatorReceived.breakAt(m_firstUnreceivedExchange,
                                      std::to_string(m_unreceived)
                                          + " frame(s) never received, with the line up");
        }
        m_unreceived = 0;
        ++m_totals.simulatorFrames;
        m_simulatorHasFrame = nextLine(m_ledgers.simulatorFrames, m_simulatorFrame);
        return;
    }
    if (m_unreceived++ == 0)
        m_firstUnreceivedExchange = current();
}

void BookWalk::exchangeEnded(const QJsonObject &record)
{
    ++m_totals.exchanges;
    const int64_t exchange = m_totals.exchanges;
    const QString command = record.value(QStringLiteral("command")).toString();
    const QString word = record.value(QStringLiteral("outcome")).toString();
    const std::string kind = ExchangeStatistics::commandKind(command.toStdString());
    const std::optional<Outcome> outcome = outcomeNamed(word);
    if (!outcome) {
        oneOutcome.breakAt(exchange,
                           "the exchange of \"" + command.toStdString() + "\" has the outcome \""
                               + word.toStdString() + "\"");
    } else {
        ++m_totals.outcomes[outcomeIndex(*outcome)];
        ++m_logCounts[kind][outcomeIndex(*outcome)];
    }

    const bool sendsNothing = command.isEmpty() || outcome == Outcome::PortClosed;
    if (sendsNothing && m_pending) {
        oneOutcome.breakAt(exchange,
                           "\"" + printableBytes(*m_pending)
                               + "\" was written, and the exchange "
                                 "after it sent nothing");
    } else if (!sendsNothing && (!m_pending || fromCodePage(*m_pending) != command)) {
        oneOutcome.breakAt(exchange,
                           "the exchange of \"" + command.toStdString()
                               + "\" has no frame written before it");
    }
    m_pending.reset();
    compareStatistics(kind);
}

// The statistics after each exchange hold for its kind what the log holds up to it.
void BookWalk::compareStatistics(const std::string &kind)
{
    const int64_t exchange = m_totals.exchanges;
    std::string line;
    if (!nextLine(m_ledgers.statistics, line)) {
        statisticsEqualLog.breakAt(exchange, "the statistics took no exchange here");
        return;
    }
    const std::size_t tab = line.find('\t');
    const std::string statisticsKind = line.substr(0, tab);
    const std::string counts = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    if (statisticsKind != kind) {
        statisticsEqualLog.breakAt(exchange,
                                   "the log has an exchange of \"" + kind
                                       + "\", the statistics one of \"" + statisticsKind + "\"");
    } else if (counts != countsText(m_logCounts[kind])) {
        statisticsEqualLog.breakAt(exchange,
                                   "\"" + kind + "\" by outcome: the statistics " + counts
                                       + ", the log " + countsText(m_logCounts[kind]));
    }
}

void BookWalk::end(const ChaosCounts &counts)
{
    const int64_t after = m_totals.exchanges;
    if (m_pending) {
        oneOutcome.breakAt(
            after + 1, "\"" + printableBytes(*m_pending) + "\" was written and had no exchange");
    }
    std::string line;
    if (nextLine(m_ledgers.writes, line))
        vectorsInLog.breakAt(after, "the device was given " + line + ", which the log lacks");
    if (m_totals.vectorsWritten != counts.vectorsCounted) {
        vectorsInLog.breakAt(after,
                             std::to_string(counts.vectorsCounted) + " vectors counted as sent, "
                                 + std::to_string(m_totals.vectorsWritten) + " in the log");
    }
    if (nextLine(m_ledgers.statistics, line))
        statisticsEqualLog.breakAt(after, "the statistics took more exchanges than the log holds");
    int64_t added = 0;
    for (const int64_t count : m_totals.outcomes)
        added += count;
    if (added != m_totals.exchanges) {
        oneOutcome.breakAt(after,
                           "the outcomes add up to " + std::to_string(added) + ", not to the "
                               + std::to_string(m_totals.exchanges) + " exchanges");
    }

    if (m_lost && !counts.endedDuringDrop)
        everyLossReturns.breakAt(after, "the run ended with the device lost, its line back");
    // Every loss is one of the simulator's drops. A drop may pass unseen: one that came before
    // the console had opened the line again after the last.
    if (m_totals.losses > counts.simulatorDrops) {
        everyLossReturns.breakAt(
            after,
            "the simulator dropped the line " + std::to_string(counts.simulatorDrops)
                + " times, the console lost it " + std::to_string(m_totals.losses) + " times");
    }

    if (m_unreceived > 0 && counts.endedDuringDrop) {
        m_totals.lostInDrops += m_unreceived;
    } else if (m_unreceived > 0 && !excusedByJoins()) {
        simulatorReceived.breakAt(m_firstUnreceivedExchange,
                                  std::to_string(m_unreceived)
                                      + " frame(s) at the end never received, with the line up");
    }
    if (m_simulatorHasFrame) {
        simulatorReceived.breakAt(after,
                                  "the simulator received \"" + m_simulatorFrame
                                      + "\", which was not written there");
    }
}

} // namespace

std::vector<Invariant>
checkBooks(const ChaosLedgers &ledgers, const ChaosCounts &counts, ChaosTotals &totals)
{
    totals = {};
    BookWalk walk(ledgers, totals);
    std::string line;
    int64_t lineNumber = 0;
    while (nextLine(ledgers.wireLog, line)) {
        ++lineNumber;
        QJsonParseError error{};
        const QJsonDocument document
            = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        if (!document.isObject())
            walk.lineIsNoRecord(lineNumber);
        else
            walk.record(document.object());
    }
    walk.end(counts);

    const auto heldWith = [](Invariant &invariant, const std::string &what) {
        if (invariant.held)
            invariant.detail = what;
    };
    heldWith(walk.vectorsInLog,
             std::to_string(totals.framesWritten) + " frames written, "
                 + std::to_string(totals.vectorsWritten) + " of them vectors");
    heldWith(walk.oneOutcome, std::to_string(totals.exchanges) + " exchanges");
    heldWith(walk.statisticsEqualLog, "after every exchange");
    heldWith(walk.nothingSent, "");
    heldWith(walk.everyLossReturns,
             std::to_string(totals.losses) + " losses, " + std::to_string(totals.returns)
                 + " returns, " + std::to_string(counts.simulatorDrops) + " drops");
    heldWith(walk.simulatorReceived,
             std::to_string(totals.simulatorFrames) + " received, "
                 + std::to_string(totals.lostInDrops) + " written while a drop was under way");
    return {walk.vectorsInLog,
            walk.oneOutcome,
            walk.statisticsEqualLog,
            walk.nothingSent,
            walk.everyLossReturns,
            walk.simulatorReceived};
}

} // namespace drova::test
