// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the traffic list of "Verlauf", and the compact store of their texts.
#pragma once

#include "outcome.h"

#include <QJsonObject>

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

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

} // namespace drova
