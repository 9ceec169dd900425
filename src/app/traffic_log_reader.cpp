// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the records of a wire log into the rows and figures that the console's recorder makes of
// the same events, on the times the log gives.
#include "traffic_log_reader.h"

#include "german_text.h"
#include "outcome.h"
#include "traffic_recorder.h"
#include "wire_log_line.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

namespace drova {

namespace {

// Longer lines are no wire log lines; the console's longest is a few hundred bytes.
constexpr qint64 kLongestLine = 64 * 1024;
constexpr std::size_t kCountBuffer = 1 << 20;
constexpr int kLinesBetweenLooks = 256;
constexpr int kPercent = 100;
constexpr int kAtMostRows = std::numeric_limits<int>::max();

// The lines of the file, counted before it is read: every line is at most one row.
int64_t countLines(QFile &file)
{
    std::vector<char> buffer(kCountBuffer);
    int64_t lines = 0;
    qint64 got = 0;
    char last = '\n';
    while ((got = file.read(buffer.data(), qint64(buffer.size()))) > 0) {
        lines += std::count(buffer.data(), buffer.data() + got, '\n');
        last = buffer[static_cast<std::size_t>(got - 1)];
    }
    return lines + (last == '\n' ? 0 : 1);
}

// What the console that wrote the log judged the exchange to be, with the rules it had (its
// --ack): the log's own word. Only a line without a word that is known is judged again here, by
// the default rules.
ExchangeOutcome loggedOutcome(const WireLogRecord &record, ReplyEnd end)
{
    if (const std::optional<Outcome> named = outcomeNamed(record.outcome))
        return {*named, record.lateFor};
    return exchangeOutcome(record.command, record.reply, end, false);
}

} // namespace

TrafficLogReader::TrafficLogReader(QString path)
    : m_path(std::move(path))
    , m_file(m_path)
    , m_statistics(std::make_unique<ExchangeStatistics>())
{}

TrafficLogReader::~TrafficLogReader() = default;

bool TrafficLogReader::open(QString &error)
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        error = inGerman(m_file.errorString());
        return false;
    }
    m_size = m_file.size();
    const int64_t lines = countLines(m_file);
    if (!m_file.seek(0)) {
        error = inGerman(m_file.errorString());
        return false;
    }
    const int capacity = static_cast<int>(std::clamp<int64_t>(lines, 1, kAtMostRows));
    m_model = std::make_unique<TrafficModel>(capacity);
    m_recorder = std::make_unique<TrafficRecorder>(
        *m_model, *m_statistics, m_clock, [this] { return m_wallMs; });
    return true;
}

bool TrafficLogReader::readSome(int budgetMs)
{
    if (m_done)
        return true;
    QElapsedTimer spent;
    spent.start();
    // One buffer for every line: the longest, its LF and QIODevice's terminating zero.
    m_line.resize(static_cast<std::size_t>(kLongestLine) + 2);
    for (int read = 0;; ++read) {
        if (read % kLinesBetweenLooks == 0 && read > 0 && spent.elapsed() >= budgetMs)
            break;
        if (m_file.atEnd()) {
            m_done = true;
            break;
        }
        qint64 got = m_file.readLine(m_line.data(), qint64(m_line.size()));
        if (got <= 0) {
            if (m_file.error() != QFileDevice::NoError)
                m_readError = inGerman(m_file.errorString());
            m_done = true;
            break;
        }
        ++m_lineNumber;
        if (m_line[static_cast<std::size_t>(got - 1)] == '\n') {
            --got;
        } else if (!m_file.atEnd()) {
            // Longer than any wire log line: the rest of it is skipped.
            badLine(QStringLiteral("Zeile %1 ist länger als %2 Bytes")
                        .arg(m_lineNumber)
                        .arg(kLongestLine));
            while (!m_file.atEnd() && !m_file.readLine(kLongestLine).endsWith('\n')) {
            }
            continue;
        }
        readLine(QByteArrayView(m_line.data(), got));
    }
    // The rows leave the queue for the list's own store as they come.
    m_model->flush();
    return m_done;
}

void TrafficLogReader::readAll()
{
    while (!readSome(std::numeric_limits<int>::max())) {
    }
}

int TrafficLogReader::percent() const
{
    if (m_done || m_size <= 0)
        return kPercent;
    return static_cast<int>(m_file.pos() * kPercent / m_size);
}

void TrafficLogReader::badLine(QString reason)
{
    if (m_badLines.size() < kKeptBadLines)
        m_badLines.push_back({m_lineNumber, std::move(reason)});
    ++m_badLineCount;
}

void TrafficLogReader::readLine(QByteArrayView line)
{
    if (isBlankLine(line))
        return;
    WireLogLineError error;
    const std::optional<WireLogRecord> record = readWireLogLine(line, error);
    if (!record) {
        badLine(QString::fromStdString(error.german(m_lineNumber)));
        return;
    }
    std::optional<ReplyEnd> end;
    if (record->isExchange()) {
        // A log that does not say how the wait ended: by its CR, or by silence.
        end = record->endedBy.empty() ? (!record->reply.empty() && record->reply.back() == '\r'
                                             ? ReplyEnd::CarriageReturn
                                             : ReplyEnd::Silence)
                                      : replyEndNamed(record->endedBy);
        if (!end) {
            error.fault = WireLogFault::BadEndedBy;
            badLine(QString::fromStdString(error.german(m_lineNumber)));
            return;
        }
    }
    if (record->wallMs) {
        if (!m_firstWallMs)
            m_firstWallMs = record->wallMs;
        m_wallMs = *record->wallMs;
        m_clock.elapsedMs = m_wallMs - *m_firstWallMs;
    }
    switch (record->kind) {
    case WireLogRecord::Kind::Written:
        m_recorder->bytesWritten(record->bytes);
        break;
    case WireLogRecord::Kind::Read:
        m_recorder->bytesRead(record->bytes);
        break;
    case WireLogRecord::Kind::Event:
        if (record->isExchange()) {
            m_recorder->exchangeEnded(record->command,
                                      record->reply,
                                      *end,
                                      record->waitMs,
                                      loggedOutcome(*record, *end));
        } else {
            m_recorder->event(record->event, record->fields);
        }
        break;
    }
}

} // namespace drova
