#pragma once

#include "console.h"

#include <QAbstractTableModel>
#include <QJsonObject>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace drova {

// One row of the traffic list: a block written or read, the end of an exchange, or an event of
// the device. A full list holds 100,000 of them, so a row keeps its texts in one string (at most
// one allocation) and its numbers in the narrowest types that hold them.
class TrafficRow
{
public:
    enum class Kind : uint8_t { Written, Read, Exchange, Device };

    // `command`: the kind of the frame written, or of the frame whose reply a read brings.
    static TrafficRow line(Kind kind, std::string_view bytes, std::string_view command = {});
    // `memoryFull`: the exchange ended while the memory was reported full.
    static TrafficRow exchange(std::string_view frame,
                               std::string_view reply,
                               std::string_view command,
                               ReplyEnd end,
                               int64_t waitMs,
                               bool memoryFull = false);
    // The fields as the wire log writes them.
    static TrafficRow deviceEvent(std::string_view name, const QJsonObject &fields);

    // Times: on the console's clock from the start of the recording, and UTC in milliseconds
    // since 1970.
    TrafficRow &at(int64_t elapsedMs, int64_t wallMs);

    Kind kind() const { return m_kind; }
    ReplyEnd end() const { return static_cast<ReplyEnd>(m_end); }
    bool memoryFull() const { return m_memoryFull; }
    int64_t elapsedMs() const { return m_elapsedMs; }
    int64_t wallMs() const { return m_wallMs; }
    int64_t waitMs() const { return m_waitMs; }
    // The bytes written or read; an exchange's frame; a device event's name.
    std::string_view bytes() const;
    // An exchange's reply.
    std::string_view reply() const;
    std::string_view command() const;
    // A device event's own fields.
    QJsonObject fields() const;

private:
    TrafficRow(Kind kind, std::string_view first, std::string_view second, std::string_view third);
    std::string_view part(uint32_t from, uint32_t to) const;

    int64_t m_elapsedMs = 0;
    int64_t m_wallMs = 0;
    // The row's three texts one after the other: bytes, reply (or fields), command.
    std::string m_text;
    uint32_t m_secondAt = 0;
    uint32_t m_thirdAt = 0;
    int32_t m_waitMs = 0;
    Kind m_kind = Kind::Written;
    // A `ReplyEnd`, narrowed.
    uint8_t m_end = 0;
    bool m_memoryFull = false;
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
    void flushQueued();

    int m_capacity;
    int m_slots;
    // The ring: grows to the capacity, then the oldest slot is reused.
    std::vector<TrafficRow> m_rows;
    int m_first = 0;
    int m_count = 0;
    int64_t m_dropped = 0;
    std::deque<TrafficRow> m_queued;
    bool m_flushQueued = false;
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
