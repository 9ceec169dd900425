// SPDX-License-Identifier: GPL-3.0-or-later
// Lines gathered from another thread, such as a simulator's log, and the console's wire log kept.
#pragma once

#include "wire_log.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace drova::test {

// Lines gathered from another thread, such as a simulator's log.
class LogLines
{
public:
    std::function<void(const std::string &)> sink()
    {
        return [this](const std::string &line) {
            const std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
    }
    bool contains(const std::string &text) const { return count(text) > 0; }
    int count(const std::string &text) const
    {
        const std::lock_guard lock(m_mutex);
        return int(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        }));
    }
    std::vector<std::string> lines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::string all() const
    {
        std::string text;
        for (const std::string &line : lines())
            text += line + '\n';
        return text;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The console's wire log, kept.
struct KeptWireLog
{
    std::vector<std::string> lines;
    WireLog log{[this](const std::string &line) { lines.push_back(line); },
                [] {
                    return std::string("t");
                }};

    int count(const std::string &event) const
    {
        const std::string key = "\"event\":\"" + event + "\"";
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(key) != std::string::npos;
        }));
    }
};

} // namespace drova::test
