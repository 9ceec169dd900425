// SPDX-License-Identifier: GPL-3.0-or-later
// A fixed-capacity run of bytes with an explicit length.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace drova {

// A fixed-capacity run of bytes with an explicit length. Zero bytes are ordinary bytes here,
// and nothing is ever written past the capacity: an append takes only what still fits.
template<std::size_t Capacity>
class ByteBuffer
{
public:
    static constexpr std::size_t capacity = Capacity;

    void clear()
    {
        m_bytes.fill('\0');
        m_size = 0;
    }

    // Appends as much of `bytes` as fits; returns how many bytes were taken.
    std::size_t append(std::string_view bytes)
    {
        const std::size_t taken = std::min(bytes.size(), room());
        std::copy_n(bytes.data(), taken, m_bytes.data() + m_size);
        m_size += taken;
        return taken;
    }

    bool append(char byte) { return append(std::string_view(&byte, 1)) == 1; }

    std::size_t room() const { return Capacity - m_size; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    char back() const { return m_size == 0 ? '\0' : m_bytes[m_size - 1]; }
    std::string_view view() const { return {m_bytes.data(), m_size}; }

    // For a device read straight into the buffer: write at most room() bytes at freeSpace(),
    // then commit how many were written.
    char *freeSpace() { return m_bytes.data() + m_size; }
    void commit(std::size_t count) { m_size += std::min(count, room()); }

private:
    std::array<char, Capacity> m_bytes{};
    std::size_t m_size = 0;
};

} // namespace drova
