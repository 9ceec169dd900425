// SPDX-License-Identifier: GPL-3.0-or-later
// The books of a chaos run: the rules they keep, checked against the wire log and the counts.
#include "chaos_books.h"

#include "exchange_statistics.h"
#include "line_server.h"
#include "protocol_bytes.h"
#include "wire_log_line.h"

#include <algorithm>
#include <charconv>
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

// The simulator's line that a ledger line begins with, up to `separator`; the rest of the
// line is left in `rest`. nullopt when it begins with no number.
std::optional<int64_t> lineNumber(const std::string &line, char separator, std::string &rest)
{
    const std::size_t end = line.find(separator);
    int64_t number = 0;
    const char *const last = line.data() + std::min(end, line.size());
    if (end == std::string::npos || std::from_chars(line.data(), last, number).ptr != last)
        return std::nullopt;
    rest = line.substr(end + 1);
    return number;
}

using OutcomeCounts = std::array<int64_t, kOutcomeCount>;

std::string countsText(const OutcomeCounts &counts)
{
    std::string text;
    for (const int64_t count : counts) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(count);
    }
    return text;
}

// The bytes as a message shows them, in double quotes. Appended piece by piece: GCC 12 takes a
// string literal before a temporary string ("\"" + printableBytes(...)) for an overlapping copy
// and warns (-Wrestrict, a false positive of its optimiser).
std::string quotedBytes(std::string_view bytes)
{
    std::string text(1, '"');
    text += printableBytes(bytes);
    text += '"';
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
        nextSimulatorFrame();
    }

    void record(const WireLogRecord &record);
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
    void exchangeEnded(const WireLogRecord &record);
    // The ledger's line for the write of `frame`: the simulator's line it went to, and whether
    // the console had the memory reported full when it wrote.
    struct DeviceWrite
    {
        int64_t line = 0;
        bool full = false;
    };
    DeviceWrite deviceWrite(const std::string &expected, const std::string &frame);
    void simulatorFrame(const std::string &frame, int64_t line);
    void nextSimulatorFrame();
    // The frames written on a line that dropped after them went with it.
    void lostWithTheirLine();
    void compareStatistics(const std::string &kind);

    const ChaosLedgers &m_ledgers;
    ChaosTotals &m_totals;
    std::map<std::string, OutcomeCounts, std::less<>> m_logCounts;
    bool m_lost = false;
    // The frame written (or whose write failed) whose exchange record is still to come.
    std::optional<std::string> m_pending;
    // The next frame the simulator received, not yet matched to one written, and its line.
    std::string m_simulatorFrame;
    int64_t m_simulatorLine = 0;
    bool m_simulatorHasFrame = false;
    int64_t m_simulatorEntries = 0;
    // The last frames written on m_unreceivedLine that the simulator has not received (yet).
    int64_t m_unreceived = 0;
    int64_t m_unreceivedLine = 0;
    int64_t m_firstUnreceivedExchange = 0;
};

void BookWalk::record(const WireLogRecord &record)
{
    const std::string &event = record.event;
    if (record.kind == WireLogRecord::Kind::Written) {
        written(record.bytes);
    } else if (record.kind == WireLogRecord::Kind::Read) {
        return;
    } else if (event == "write failed") {
        writeFailed(record.bytes);
    } else if (record.isExchange()) {
        exchangeEnded(record);
    } else if (event == "device lost") {
        if (m_lost)
            everyLossReturns.breakAt(current(), "a second loss before the return of the first");
        m_lost = true;
        ++m_totals.losses;
    } else if (event == "device back") {
        if (!m_lost)
            everyLossReturns.breakAt(current(), "a return without a loss");
        m_lost = false;
        ++m_totals.returns;
    }
}

BookWalk::DeviceWrite BookWalk::deviceWrite(const std::string &expected, const std::string &frame)
{
    std::string entry;
    if (!nextLine(m_ledgers.writes, entry)) {
        vectorsInLog.breakAt(current(),
                             quotedBytes(frame)
                                 + " is in the log, not among the "
                                   "writes to the device");
        return {};
    }
    DeviceWrite result;
    std::string write;
    const std::optional<int64_t> line = lineNumber(entry, ' ', write);
    if (!line) {
        vectorsInLog.breakAt(current(), "the write \"" + entry + "\" names no line");
        return {};
    }
    result.line = *line;
    result.full = write.ends_with(kWrittenWhileFull);
    if (result.full)
        write.resize(write.size() - kWrittenWhileFull.size());
    if (write != expected) {
        vectorsInLog.breakAt(current(),
                             "the log has \"" + printableBytes(frame) + "\" (" + expected
                                 + ") where the device was given " + write);
    }
    return result;
}

void BookWalk::written(const std::string &frame)
{
    ++m_totals.framesWritten;
    // The continuous mode's vectors end with CR; the single vector of "Vektor fahren" (EOF) is
    // the operator's, which the window sends whatever the memory's state.
    const bool vector
        = ExchangeStatistics::commandKind(frame) == kVectorKind && frame.ends_with(kCarriageReturn);
    if (vector)
        ++m_totals.vectorsWritten;
    const DeviceWrite write = deviceWrite("ok " + hex(frame), frame);
    if (!isOneFrame(frame)) {
        vectorsInLog.breakAt(current(),
                             "the out record \"" + printableBytes(frame) + "\" is not one frame");
    }
    if (m_pending) {
        oneOutcome.breakAt(current(), quotedBytes(*m_pending) + " was written and had no exchange");
    }
    m_pending = frame;
    if (m_lost) {
        nothingSent.breakAt(current(), quotedBytes(frame) + " written while the port was closed");
    }
    if (vector && write.full) {
        nothingSent.breakAt(current(),
                            quotedBytes(frame) + " written while the memory was reported full");
    }
    simulatorFrame(frame, write.line);
}

void BookWalk::writeFailed(const std::string &frame)
{
    ++m_totals.writesFailed;
    deviceWrite("failed " + hex(frame), frame);
    if (m_pending) {
        oneOutcome.breakAt(current(), quotedBytes(*m_pending) + " was written and had no exchange");
    }
    m_pending = frame;
}

void BookWalk::nextSimulatorFrame()
{
    std::string entry;
    while (nextLine(m_ledgers.simulatorFrames, entry)) {
        ++m_simulatorEntries;
        if (const std::optional<int64_t> line = lineNumber(entry, '\t', m_simulatorFrame)) {
            m_simulatorLine = *line;
            m_simulatorHasFrame = true;
            return;
        }
        simulatorReceived.breakAt(current(),
                                  "entry " + std::to_string(m_simulatorEntries)
                                      + " of the simulator's frames names no line: " + entry);
    }
    m_simulatorHasFrame = false;
}

void BookWalk::lostWithTheirLine()
{
    m_totals.lostInDrops += m_unreceived;
    m_unreceived = 0;
}

// Frames reach the simulator in the order written, each on the line it was written to. One that
// did not may only be among the last ones written on a line that then dropped: a frame missing
// before one that arrived on the same line was lost with the line up. The part of a frame that
// arrived before its line dropped stays with the controller, as on a real line, and comes before
// the next frame that it receives, on the next line: the frame it was part of is lost.
void BookWalk::simulatorFrame(const std::string &frame, int64_t line)
{
    if (m_unreceived > 0 && m_unreceivedLine < line)
        lostWithTheirLine();
    // A frame received on a line before this one was no frame written there.
    while (m_simulatorHasFrame && m_simulatorLine < line) {
        simulatorReceived.breakAt(current(),
                                  "the simulator received \"" + m_simulatorFrame + "\" on line "
                                      + std::to_string(m_simulatorLine)
                                      + ", which was not written there");
        nextSimulatorFrame();
    }
    const std::string shown = printableBytes(frame);
    // Joined so, a frame may pass the controller's length and arrive cut, its end kept.
    const bool cutWithItsEnd
        = m_simulatorFrame.find("<cut: ") != std::string::npos
          && m_simulatorFrame.ends_with(printableBytes(frame.substr(frame.size() - 1)));
    if (m_simulatorHasFrame && m_simulatorLine == line
        && (m_simulatorFrame.ends_with(shown) || cutWithItsEnd)) {
        if (m_unreceived > 0) {
            simulatorReceived.breakAt(m_firstUnreceivedExchange,
                                      std::to_string(m_unreceived)
                                          + " frame(s) never received, with the line up");
        }
        m_unreceived = 0;
        ++m_totals.simulatorFrames;
        nextSimulatorFrame();
        return;
    }
    if (m_unreceived++ == 0) {
        m_firstUnreceivedExchange = current();
        m_unreceivedLine = line;
    }
}

void BookWalk::exchangeEnded(const WireLogRecord &record)
{
    ++m_totals.exchanges;
    const int64_t exchange = m_totals.exchanges;
    const std::string &command = record.command;
    const std::string kind = ExchangeStatistics::commandKind(command);
    const std::optional<Outcome> outcome = outcomeNamed(record.outcome);
    if (!outcome) {
        oneOutcome.breakAt(exchange,
                           "the exchange of \"" + printableBytes(command) + "\" has the outcome \""
                               + record.outcome + "\"");
    } else {
        ++m_totals.outcomes[outcomeIndex(*outcome)];
        ++m_logCounts[kind][outcomeIndex(*outcome)];
    }

    const bool sendsNothing = command.empty() || outcome == Outcome::PortClosed;
    if (sendsNothing && m_pending) {
        oneOutcome.breakAt(exchange,
                           quotedBytes(*m_pending)
                               + " was written, and the exchange "
                                 "after it sent nothing");
    } else if (!sendsNothing && (!m_pending || *m_pending != command)) {
        oneOutcome.breakAt(exchange,
                           "the exchange of \"" + printableBytes(command)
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
        oneOutcome.breakAt(after + 1, quotedBytes(*m_pending) + " was written and had no exchange");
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

    // The last line written to dropped when the simulator dropped a line after it, or the run
    // ended with the line down.
    if (m_unreceived > 0 && (m_unreceivedLine < counts.simulatorDrops || counts.endedDuringDrop)) {
        lostWithTheirLine();
    } else if (m_unreceived > 0) {
        simulatorReceived.breakAt(m_firstUnreceivedExchange,
                                  std::to_string(m_unreceived)
                                      + " frame(s) at the end never received, with the line up");
    }
    if (m_simulatorHasFrame) {
        simulatorReceived.breakAt(after,
                                  "the simulator received \"" + m_simulatorFrame + "\" on line "
                                      + std::to_string(m_simulatorLine)
                                      + ", which was not written there");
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
        WireLogLineError error;
        const std::optional<WireLogRecord> record
            = readWireLogLine(QByteArrayView(line.data(), qsizetype(line.size())), error);
        if (!record)
            walk.lineIsNoRecord(lineNumber);
        else
            walk.record(*record);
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
