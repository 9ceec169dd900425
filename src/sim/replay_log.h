// SPDX-License-Identifier: GPL-3.0-or-later
// The answers of a recorded wire log, for the simulator to give them again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace drova {

// The answers of a recorded wire log, for the simulator to give them again: the console's
// --log, one JSON object a line. Each exchange record ends an exchange; the bytes of the "out"
// records before it are its frame, those of the "in" records its reply, and "wait_ms" the
// time from sending the frame to the reply's end.
class ReplayLog
{
public:
    struct Answer
    {
        std::string reply;
        int64_t waitMs = 0;
    };

    // nullptr with `error` set (one line) when the file cannot be read or holds no exchange.
    // A last line that is cut off (a log copied while it was written) is left out, and
    // notice() says so; a bad line anywhere else makes the whole log unusable.
    static std::shared_ptr<const ReplayLog> load(const std::string &path, std::string &error);
    static std::shared_ptr<const ReplayLog> parse(const std::string &content, std::string &error);

    // The answers recorded for `frame` (terminator included), in their order; empty when the
    // log does not hold the frame.
    const std::vector<Answer> &answers(const std::string &frame) const;
    std::size_t exchanges() const { return m_exchanges; }
    // What the operator should know of a log that is used nonetheless; empty when all is well.
    const std::string &notice() const { return m_notice; }

private:
    static std::shared_ptr<ReplayLog> read(const std::string &content, std::string &error);

    std::map<std::string, std::vector<Answer>> m_answers;
    std::size_t m_exchanges = 0;
    std::string m_notice;
};

} // namespace drova
