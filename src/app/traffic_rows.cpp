// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic list's rows and the store of their texts, in blocks, within the console's memory
// goal.
#include "traffic_rows.h"

#include "display_text.h"
#include "log_format.h"
#include "qt_text.h"
#include "wire_log.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFontDatabase>
#include <QIODevice>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

#include <utility>

namespace drova {

// A full list holds 100,000 rows; 40 bytes each and their texts in blocks keep the console's
// memory within its goal.
constexpr std::size_t kRowSizeGoal = 40;
// The build fails here if a change to TrafficRow's fields pushes a row past the goal.
static_assert(sizeof(TrafficRow) <= kRowSizeGoal);

namespace {

// Large enough that a block holds thousands of rows, small enough that a freed one matters.
constexpr std::size_t kTextBlockBytes = 64 * 1024;
// A row's texts are counted in 16 bits; a longer device event is cut.
constexpr std::size_t kMaxRowText = std::numeric_limits<uint16_t>::max();
// Numbers in a read's chunk table are written seven bits to a byte, lowest bits first, with the
// top bit set on every byte but the last.
constexpr unsigned kVarintBits = 7;
constexpr uint8_t kVarintMore = 0x80;
constexpr uint8_t kVarintValue = 0x7f;

// Example: 300 has more than seven bits, so the first byte is its low bits 0x2c with 0x80 set
// (0xac), and then 300 >> 7 = 2 goes out as the final byte 0x02. Any value up to 127 takes one
// byte.
void appendVarint(std::string &out, uint64_t value)
{
    while (value > kVarintValue) {
        out += static_cast<char>((value & kVarintValue) | kVarintMore);
        value >>= kVarintBits;
    }
    out += static_cast<char>(value);
}

// Consumes the bytes it reads from `in`, so successive calls walk a table entry by entry. If the
// input ends before a byte without the top bit, the bits gathered so far are returned.
uint64_t takeVarint(std::string_view &in)
{
    uint64_t value = 0;
    for (unsigned shift = 0; !in.empty(); shift += kVarintBits) {
        const auto byte = static_cast<uint8_t>(in.front());
        in.remove_prefix(1);
        value |= static_cast<uint64_t>(byte & kVarintValue) << shift;
        if ((byte & kVarintMore) == 0)
            break;
    }
    return value;
}

} // namespace

// Copies the text into the newest block, opening a new block when the rest does not take it. A new
// block is 64 KiB, or as large as the text where that is longer. The returned pointer stays valid
// until release() drops the block.
const char *TrafficTextStore::keep(std::string_view text, int64_t sequence)
{
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < text.size()) {
        Block block;
        block.size = std::max(kTextBlockBytes, text.size());
        block.bytes = std::make_unique_for_overwrite<char[]>(block.size);
        m_blocks.push_back(std::move(block));
    }
    Block &block = m_blocks.back();
    char *kept = block.bytes.get() + block.used;
    std::copy(text.begin(), text.end(), kept);
    block.used += text.size();
    // The highest sequence number whose text the block holds; release() frees the block only once
    // rows up to it have fallen off.
    block.lastSequence = std::max(block.lastSequence, sequence);
    return kept;
}

// Frees blocks from the oldest on, stopping at the first block that still holds a text of a row
// after `sequence`.
void TrafficTextStore::release(int64_t sequence)
{
    // The newest block stays for the rows to come.
    while (m_blocks.size() > 1 && m_blocks.front().lastSequence <= sequence)
        m_blocks.pop_front();
}

TrafficRow::TrafficRow(Kind kind,
                       std::string_view first,
                       std::string_view second,
                       std::string_view third)
    : m_kind(kind)
{
    setText(first, second, third);
}

// The assignment frees this row's text only when m_owned is set, so a row must not own a text
// before it is assigned.
TrafficRow::TrafficRow(TrafficRow &&other) noexcept
{
    *this = std::move(other);
}

TrafficRow &TrafficRow::operator=(TrafficRow &&other) noexcept
{
    // Without this, moving a row onto itself would free its text and then keep the freed pointer.
    if (this == &other)
        return *this;
    if (m_owned)
        delete[] m_text;
    m_elapsedMs = other.m_elapsedMs;
    m_wallMs = other.m_wallMs;
    // The source is left with no text, a size of zero and no ownership, so its destructor frees
    // nothing.
    m_text = std::exchange(other.m_text, nullptr);
    m_secondAt = other.m_secondAt;
    m_thirdAt = other.m_thirdAt;
    m_size = std::exchange(other.m_size, 0);
    m_owned = std::exchange(other.m_owned, false);
    m_kind = other.m_kind;
    m_end = other.m_end;
    m_outcome = other.m_outcome;
    m_waitMs = other.m_waitMs;
    return *this;
}

TrafficRow::~TrafficRow()
{
    if (m_owned)
        delete[] m_text;
}

void TrafficRow::setText(std::string_view first, std::string_view second, std::string_view third)
{
    // The first text has the first claim on the 65,535 bytes, then the second, then the third.
    // Example: a first text of 65,000 bytes and a second of 1,000 keep 65,000 and 535 bytes, and
    // the third is dropped.
    first = first.substr(0, kMaxRowText);
    second = second.substr(0, kMaxRowText - first.size());
    third = third.substr(0, kMaxRowText - first.size() - second.size());
    const std::size_t size = first.size() + second.size() + third.size();
    char *text = new char[std::max<std::size_t>(size, 1)];
    std::copy(third.begin(),
              third.end(),
              std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), text)));
    // The old text is freed only after the copy, so the three views may point into it.
    if (m_owned)
        delete[] m_text;
    m_text = text;
    m_owned = true;
    m_secondAt = static_cast<uint16_t>(first.size());
    m_thirdAt = static_cast<uint16_t>(first.size() + second.size());
    m_size = static_cast<uint16_t>(size);
}

// Moves an owned text into the store's block and frees the row's own buffer. The row then points
// into the store and lives only as long as that block does. A row that does not own its text comes
// back unchanged.
TrafficRow TrafficRow::keptIn(TrafficTextStore &store, int64_t sequence) &&
{
    TrafficRow kept = std::move(*this);
    if (kept.m_owned) {
        const char *text = store.keep(kept.text(), sequence);
        delete[] kept.m_text;
        kept.m_text = text;
        kept.m_owned = false;
    }
    return kept;
}

TrafficRow TrafficRow::line(Kind kind, std::string_view bytes, std::string_view command)
{
    return TrafficRow(kind, bytes, {}, command);
}

TrafficRow TrafficRow::exchange(std::string_view frame,
                                std::string_view reply,
                                std::string_view command,
                                ReplyEnd end,
                                int64_t waitMs,
                                drova::Outcome outcome)
{
    TrafficRow row(Kind::Exchange, frame, reply, command);
    row.m_end = static_cast<uint8_t>(end);
    // Waits beyond the 32-bit range are clamped, so 3,000,000,000 ms is stored as 2,147,483,647.
    row.m_waitMs = static_cast<int32_t>(std::clamp<int64_t>(
        waitMs, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    row.m_outcome = static_cast<uint8_t>(outcome);
    return row;
}

TrafficRow TrafficRow::deviceEvent(std::string_view name, const QJsonObject &fields)
{
    // Stored as compact JSON in the second part. If setText cuts it, fields() cannot parse it and
    // returns an empty object.
    const QByteArray json = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    return TrafficRow(Kind::Device, name, std::string_view(json.data(), json.size()), {});
}

TrafficRow &TrafficRow::at(int64_t elapsedMs, int64_t wallMs) &
{
    m_elapsedMs = elapsedMs;
    m_wallMs = wallMs;
    return *this;
}

std::string_view TrafficRow::part(uint16_t from, uint16_t to) const
{
    return text().substr(from, to - from);
}

std::string_view TrafficRow::bytes() const
{
    return part(0, m_secondAt);
}

std::string_view TrafficRow::reply() const
{
    // The same span holds a read's chunk table and a device event's fields, so it counts as a
    // reply only for an exchange.
    return m_kind == Kind::Exchange ? part(m_secondAt, m_thirdAt) : std::string_view();
}

std::string_view TrafficRow::command() const
{
    return part(m_thirdAt, m_size);
}

std::string_view TrafficRow::chunkTable() const
{
    return m_kind == Kind::Read ? part(m_secondAt, m_thirdAt) : std::string_view();
}

QJsonObject TrafficRow::fields() const
{
    if (m_kind != Kind::Device)
        return {};
    const std::string_view json = part(m_secondAt, m_thirdAt);
    return QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
}

// A read that came at once keeps no table; one that came in several reads keeps the length and
// the time of each.
std::vector<TrafficRow::Chunk> TrafficRow::chunks() const
{
    const std::string_view all = bytes();
    std::string_view table = chunkTable();
    if (table.empty())
        return {{all, 0}};
    std::vector<Chunk> chunks;
    std::size_t from = 0;
    while (!table.empty()) {
        // Each entry is a pair: the length of a piece, then its time in milliseconds after the
        // row's own elapsed time.
        const auto length = static_cast<std::size_t>(takeVarint(table));
        const auto offset = static_cast<int64_t>(takeVarint(table));
        chunks.push_back({all.substr(from, length), offset});
        from += length;
    }
    return chunks;
}

int64_t TrafficRow::lastElapsedMs() const
{
    // Example: a row at 1,000 ms whose last piece came 35 ms later gives 1,035.
    return m_elapsedMs + (chunkTable().empty() ? 0 : chunks().back().offsetMs);
}

void TrafficRow::appendRead(std::string_view more, int64_t offsetMs)
{
    std::string table(chunkTable());
    // On the first join, the table gets an entry for the bytes already held, with an offset of 0.
    // Example: "AB", then "CD" 12 ms later, gives the entries (2, 0) and (2, 12) and the bytes
    // "ABCD".
    if (table.empty()) {
        appendVarint(table, bytes().size());
        appendVarint(table, 0);
    }
    appendVarint(table, more.size());
    appendVarint(table, static_cast<uint64_t>(std::max<int64_t>(offsetMs, 0)));
    // bytes() and command() are views into the row's own buffer, which setText replaces, so their
    // contents are copied first.
    const std::string joined = std::string(bytes()).append(more);
    const std::string command(this->command());
    setText(joined, table, command);
}

} // namespace drova
