#pragma once

#include "console.h"

#include <QAbstractTableModel>
#include <QJsonObject>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class QIODevice;

namespace drova {

// One row of the traffic list: a block written or read, the end of an exchange, or an event of
// the device.
struct TrafficRow
{
    enum class Kind : uint8_t { Written, Read, Exchange, Device };

    Kind kind = Kind::Written;
    // How an exchange's wait ended.
    ReplyEnd end = ReplyEnd::CarriageReturn;
    // On the console's clock, from the start of the recording.
    int64_t elapsedMs = 0;
    // UTC, milliseconds since 1970.
    int64_t wallMs = 0;
    int64_t waitMs = 0;
    // An exchange that ended while the memory was reported full.
    bool memoryFull = false;
    // The bytes written or read; an exchange's frame; a device event's name.
    std::string bytes;
    // An exchange's reply.
    std::string reply;
    // The command kind of the frame written, or of the frame whose reply a read brings.
    std::string command;
    // A device event's own fields, as the wire log writes them.
    QJsonObject fields;
};

// The traffic list: a ring that keeps at least the last `capacity` rows, the oldest falling off.
// They fall off a slice at a time (the ring holds a slice more than the capacity), since a view
// pays for a removal in proportion to the length of the list, however few rows go. Rows are
// queued as they come and shown at the next pass of the event loop, so that the exchange pays
// only for the queueing and a burst reaches the views as one insertion.
class TrafficModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Elapsed, WallTime, Direction, Command, Hex, Text, Outcome, Wait, ColumnCount };

    static constexpr int kDefaultCapacity = 100000;
    // Rows beyond the capacity that may gather before the oldest fall off.
    static constexpr int kDropSlice = 1000;

    explicit TrafficModel(int capacity = kDefaultCapacity, QObject *parent = nullptr);

    void append(TrafficRow row);
    // Shows the queued rows now.
    void flush();
    void clear();

    const TrafficRow &row(int index) const;
    int capacity() const { return m_capacity; }
    // The most rows the list ever holds.
    int slotCount() const { return m_slots; }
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
    int m_capacity;
    int m_slots;
    // The ring: grows to the capacity, then the oldest slot is reused.
    std::vector<TrafficRow> m_rows;
    int m_first = 0;
    int m_count = 0;
    int64_t m_dropped = 0;
    std::deque<TrafficRow> m_queued;
    bool m_flushPending = false;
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

    TrafficModel &m_model;
    unsigned m_hiddenKinds = 0;
    std::string m_command;
    // The sequence numbers of the rows shown.
    std::deque<int64_t> m_shown;
};

// Writes the rows as the wire log does: one JSON object a line.
void writeJsonLines(const TrafficModel &model, const std::vector<int> &rows, QIODevice &out);
// Writes the rows as comma-separated values with a header, the time in UTC, UTF-8.
void writeCsv(const TrafficModel &model, const std::vector<int> &rows, QIODevice &out);
// The rows as the list shows them, a tab between cells, one line each.
QString rowsAsText(const TrafficModel &model, const std::vector<int> &rows);

} // namespace drova
