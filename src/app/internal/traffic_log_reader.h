// SPDX-License-Identifier: GPL-3.0-or-later
// A wire log opened in "Verlauf": its rows, statistics and chart, read in slices.
#pragma once

#include "clock.h"
#include "exchange_statistics.h"
#include "traffic_model.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace drova {

class TrafficRecorder;

// Reads a wire log written by the console, by drova-run or by a CI job into a traffic list of
// its own and its statistics, each line as it was recorded, with the times of the log. A line
// that is no wire log line is kept with its number and why, and skipped. The file is read in
// slices, so that the window stays responsive and shows how far it got.
class TrafficLogReader
{
public:
    struct BadLine
    {
        int64_t number = 0;
        // German, for the operator.
        QString reason;
    };
    // At most this many bad lines are kept with their reasons; all are counted.
    static constexpr std::size_t kKeptBadLines = 100;

    explicit TrafficLogReader(QString path);
    ~TrafficLogReader();

    // Opens the file and sizes the list for it; false with `error` (German) when it cannot be
    // read.
    bool open(QString &error);
    // Reads lines for about `budgetMs`; true once the whole file is read.
    bool readSome(int budgetMs);
    void readAll();
    // How much of the file is read, from 0 to 100.
    int percent() const;

    const QString &path() const { return m_path; }
    TrafficModel &model() { return *m_model; }
    ExchangeStatistics &statistics() { return *m_statistics; }
    std::unique_ptr<TrafficModel> takeModel() { return std::move(m_model); }
    std::unique_ptr<ExchangeStatistics> takeStatistics() { return std::move(m_statistics); }
    const std::vector<BadLine> &badLines() const { return m_badLines; }
    int64_t badLineCount() const { return m_badLineCount; }
    int64_t lineCount() const { return m_lineNumber; }
    // A read of the file failed; the lines before it are shown.
    const QString &readError() const { return m_readError; }

private:
    // Milliseconds since the log's first time.
    class LogClock final : public Clock
    {
    public:
        int64_t milliseconds() override { return elapsedMs; }
        int64_t elapsedMs = 0;
    };

    void readLine(QByteArrayView line);
    void badLine(QString reason);

    QString m_path;
    QFile m_file;
    std::vector<char> m_line;
    qint64 m_size = 0;
    std::unique_ptr<TrafficModel> m_model;
    std::unique_ptr<ExchangeStatistics> m_statistics;
    LogClock m_clock;
    std::optional<int64_t> m_firstWallMs;
    int64_t m_wallMs = 0;
    std::unique_ptr<TrafficRecorder> m_recorder;
    std::vector<BadLine> m_badLines;
    int64_t m_badLineCount = 0;
    int64_t m_lineNumber = 0;
    QString m_readError;
    bool m_done = false;
};

} // namespace drova
