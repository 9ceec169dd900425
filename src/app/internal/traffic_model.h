// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic list of "Verlauf": its rows, the compact store of their texts, the model that shows
// them and the filter over it.
#pragma once

#include "console.h"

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

// The texts of the kept rows, one after the other in large blocks, so that a row costs no
// allocation of its own. Rows fall off oldest first, so a block is freed once its last row is
// gone.
class TrafficTextStore
{
public:
    // A copy of `text` that stays until the rows up to `sequence` are released.
    const char *keep(std::string_view text, int64_t sequence);
    // The rows up to `sequence` are gone.
    void release(int64_t sequence);
    void clear() { m_blocks.clear(); }

private:
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
        int64_t lastSequence = 0;
    };
    std::deque<Block> m_blocks;
};

// One row of the traffic list: a block written or read, the end of an exchange, or an event of
// the device. A full list holds 100,000 of them, so a row keeps its texts one after the other in
// one run of bytes and its numbers in the narrowest types that hold them. A row made by one of
// the functions below owns its texts; the list keeps them in its own store instead.
class TrafficRow
{
public:
    enum class Kind : uint8_t { Written, Read, Exchange, Device };

    // The bytes of a read that came at one moment, `offsetMs` after the row's time.
    struct Chunk
    {
        std::string_view bytes;
        int64_t offsetMs;
    };

    // `command`: the kind of the frame written, or of the frame whose reply a read brings.
    static TrafficRow line(Kind kind, std::string_view bytes, std::string_view command = {});
    // `outcome`: what the console judged the exchange to be.
    static TrafficRow exchange(std::string_view frame,
                               std::string_view reply,
                               std::string_view command,
                               ReplyEnd end,
                               int64_t waitMs,
                               drova::Outcome outcome);
    // The fields as the wire log writes them.
    static TrafficRow deviceEvent(std::string_view name, const QJsonObject &fields);

    TrafficRow() = default;
    TrafficRow(TrafficRow &&other) noexcept;
    TrafficRow &operator=(TrafficRow &&other) noexcept;
    ~TrafficRow();

    // Times: on the console's clock from the start of the recording, and UTC in milliseconds
    // since 1970.
    TrafficRow &at(int64_t elapsedMs, int64_t wallMs) &;
    TrafficRow &&at(int64_t elapsedMs, int64_t wallMs) &&
    {
        return std::move(at(elapsedMs, wallMs));
    }

    Kind kind() const { return m_kind; }
    ReplyEnd end() const { return static_cast<ReplyEnd>(m_end); }
    drova::Outcome outcome() const { return static_cast<drova::Outcome>(m_outcome); }
    int64_t elapsedMs() const { return m_elapsedMs; }
    // The time of a read's last bytes; the row's time otherwise.
    int64_t lastElapsedMs() const;
    int64_t wallMs() const { return m_wallMs; }
    int64_t waitMs() const { return m_waitMs; }
    // The bytes written or read; an exchange's frame; a device event's name.
    std::string_view bytes() const;
    // An exchange's reply.
    std::string_view reply() const;
    std::string_view command() const;
    // A device event's own fields.
    QJsonObject fields() const;
    // A read's bytes as they came, in order; one chunk for any other row.
    std::vector<Chunk> chunks() const;

    // A read that goes on: `bytes` came `offsetMs` after the row's time.
    void appendRead(std::string_view bytes, int64_t offsetMs);
    // The row with its texts kept in `store` as the row numbered `sequence`.
    TrafficRow keptIn(TrafficTextStore &store, int64_t sequence) &&;

private:
    TrafficRow(Kind kind, std::string_view first, std::string_view second, std::string_view third);
    void setText(std::string_view first, std::string_view second, std::string_view third);
    std::string_view text() const { return {m_text, m_size}; }
    std::string_view part(uint16_t from, uint16_t to) const;
    std::string_view chunkTable() const;

    int64_t m_elapsedMs = 0;
    int64_t m_wallMs = 0;
    // The row's three texts one after the other: bytes, then the reply (or the fields, or the
    // read's chunk table), then the command.
    const char *m_text = nullptr;
    uint16_t m_secondAt = 0;
    uint16_t m_thirdAt = 0;
    uint16_t m_size = 0;
    bool m_owned = false;
    Kind m_kind = Kind::Written;
    // A `ReplyEnd`, narrowed.
    uint8_t m_end = 0;
    // An `Outcome`, narrowed.
    uint8_t m_outcome = 0;
    int32_t m_waitMs = 0;
};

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
