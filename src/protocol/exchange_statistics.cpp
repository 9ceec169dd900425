// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics of the exchanges: counts and wait times per command kind, and the memory's cycles.
#include "exchange_statistics.h"

#include "frame_reader.h"

#include <algorithm>
#include <cmath>

namespace drova {

namespace {

// Commands named by their first two characters whatever follows: "@LX" is "@L", "$Hxz" is "$H".
constexpr std::string_view kTwoCharacterPrefixes = "@$";
constexpr std::size_t kTwoCharacters = 2;
// The vector command's name ends in a digit; bare, it carries no number.
constexpr std::string_view kVectorName = "L1";
// So that 0.99 * 1000 counts as rank 990 whatever the rounding of the product.
constexpr double kRankTolerance = 1e-9;

bool isNumberCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '-';
}

} // namespace

int64_t WaitDistribution::percentile(double fraction) const
{
    if (m_total == 0)
        return 0;
    const auto rank = std::clamp<int64_t>(
        static_cast<int64_t>(std::ceil(fraction * m_total - kRankTolerance)), 1, m_total);
    int64_t seen = 0;
    for (const auto &[ms, count] : m_counts) {
        seen += count;
        if (seen >= rank)
            return ms;
    }
    return maximum();
}

std::string ExchangeStatistics::commandKind(std::string_view frame)
{
    frame = withoutTerminators(frame);
    // A frame the controller takes is named by the form it was read as; any other by its look.
    if (const auto read = readFrame(frame))
        return std::string(read->kind);
    if (frame.size() >= kTwoCharacters
        && kTwoCharacterPrefixes.find(frame.front()) != std::string_view::npos) {
        return std::string(frame.substr(0, kTwoCharacters));
    }
    const std::size_t comma = frame.find(',');
    if (comma != std::string_view::npos)
        return std::string(frame.substr(0, comma));
    if (frame == kVectorName)
        return std::string(frame);
    std::size_t end = frame.size();
    while (end > 1 && isNumberCharacter(frame[end - 1]))
        --end;
    return std::string(frame.substr(0, end));
}

void ExchangeStatistics::addExchange(std::string_view frame,
                                     std::string_view,
                                     ReplyEnd end,
                                     int64_t waitedMs,
                                     const ExchangeOutcome &outcome)
{
    const std::string kind = commandKind(frame);
    auto found = m_kinds.find(kind);
    if (found == m_kinds.end())
        found = m_kinds.emplace(kind, CommandKindFigures{}).first;
    CommandKindFigures &figures = found->second;
    ++figures.count;
    ++figures.outcomes[outcomeIndex(outcome.outcome)];
    if (end != ReplyEnd::PortClosed)
        figures.waits.add(waitedMs);
    ++m_revision;
}

void ExchangeStatistics::addBytesRead(std::string_view bytes, int64_t atMs)
{
    for (const char byte : bytes) {
        if (byte == kMemoryFullByte && !m_memory.fullNow) {
            m_memory.fullNow = true;
            m_fullSinceMs = atMs;
            ++m_revision;
        } else if (byte == kMemoryEmptyByte && m_memory.fullNow) {
            m_memory.fullNow = false;
            ++m_memory.completed;
            m_memory.fullDurations.add(atMs - m_fullSinceMs);
            ++m_revision;
        }
    }
}

void ExchangeStatistics::clear()
{
    m_kinds.clear();
    m_memory = {};
    ++m_revision;
}

} // namespace drova
