#pragma once

#include <cstdint>

namespace drova {

// Holds one of the console's flags (busy, a timer's guard) at 1 for its lifetime, so that every
// path out of a handler clears it again.
class FlagSpan
{
public:
    explicit FlagSpan(int32_t &flag)
        : m_flag(flag)
    {
        m_flag = 1;
    }
    ~FlagSpan() { m_flag = 0; }

    FlagSpan(const FlagSpan &) = delete;
    FlagSpan &operator=(const FlagSpan &) = delete;

private:
    int32_t &m_flag;
};

} // namespace drova
