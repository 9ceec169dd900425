// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic list of "Verlauf": the model that shows its rows and the filter over it.
#pragma once

#include "console.h"
#include "traffic_rows.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QJsonObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace drova {

// The traffic list: a ring that keeps the last `capacity` rows, the oldest falling off. Rows are
// queued as they come and shown in batches a few times a second, however fast they come, so
// that the exchange pays only for the queueing and the views for a few insertions a second.
class TrafficModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        Elapsed,
        WallTime,
        Direction,
        Command,
        Hex,
        Text,
        Meaning,
        Outcome,
        Wait,
        ColumnCount
    };

    static constexpr int kDefaultCapacity = 100000;
    static constexpr int kBatchIntervalMs = 200;

    explicit TrafficModel(int capacity = kDefaultCapacity, QObject *parent = nullptr);

    void append(TrafficRow row);
    // Adds `bytes`, read at `elapsedMs`, to the last row if it is a read; false if it is not.
    bool extendLastRead(std::string_view bytes, int64_t elapsedMs);
    // Shows the queued rows now.
    void flush();
    void clear();

    const TrafficRow &row(int index) const;
    int capacity() const { return m_capacity; }
    // Counts every row ever shown, so that a row keeps its number while older ones fall off.
    int64_t sequenceNumber(int index) const { return m_dropped + index; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant
    headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // What a cell shows, as text.
    QString cellText(int row, int column) const;

private:
    TrafficRow &slot(int index);

    int m_capacity;
    // The ring: grows to the capacity, then the oldest slot is reused.
    std::vector<TrafficRow> m_rows;
    int m_first = 0;
    int m_count = 0;
    int64_t m_dropped = 0;
    TrafficTextStore m_texts;
    std::deque<TrafficRow> m_queued;
    QTimer m_batch;
};

// The traffic list as the operator filters it: by kind of row and by command kind. It follows
// the model's appends and the rows falling off its top at a cost that does not grow with the
// length of the list, which a general proxy model cannot.
class TrafficFilter : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TrafficFilter(TrafficModel &model, QObject *parent = nullptr);

    void setKindShown(TrafficRow::Kind kind, bool shown);
    bool isKindShown(TrafficRow::Kind kind) const;
    // Empty: every command.
    void setCommand(const QString &command);

    int mapToSource(int row) const;
    // The model's rows that the filter shows, in order.
    std::vector<int> sourceRows() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant
    headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool accepts(int sourceRow) const;
    void refilter();
    void takeRows(int first, int last);
    void dropRows(int first, int last);
    void changeRows(int first, int last);

    // Nothing hidden: the rows shown are the model's, and no list of them is kept.
    bool showsAll() const { return m_hiddenKinds == 0 && m_command.empty(); }
    int64_t sequenceShown(int row) const;

    TrafficModel &m_model;
    unsigned m_hiddenKinds = 0;
    std::string m_command;
    // The sequence numbers of the rows shown, while something is hidden.
    std::deque<int64_t> m_shown;
    // While nothing is hidden: the rows shown are those numbered from here on.
    int64_t m_firstShown = 0;
    int m_allShown = 0;
};

// The tint of an exchange's row in the list, and of its outcome's figures.
QColor outcomeTint(Outcome outcome);
// The outcome's word as the window shows it.
QString outcomeText(Outcome outcome);
// A row's time as the exports and the list's tooltips write it: UTC, with milliseconds.
QString utcTime(int64_t wallMs);

// Writes the rows as the wire log does: one JSON object a line.
void writeJsonLines(const TrafficModel &model, const std::vector<int> &rows, QIODevice &out);
// Writes the rows as comma-separated values with a header, the time in UTC, UTF-8.
void writeCsv(const TrafficModel &model, const std::vector<int> &rows, QIODevice &out);
// The rows as the list shows them, a tab between cells, one line each, after a line with the
// columns' names.
QString rowsAsText(const TrafficModel &model, const std::vector<int> &rows);

} // namespace drova
