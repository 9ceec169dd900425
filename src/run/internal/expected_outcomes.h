// SPDX-License-Identifier: GPL-3.0-or-later
// What a script's command expects of its exchanges: "acknowledged", and the outcomes that its
// options allow; the one line that says why a command did not meet it.
#pragma once

#include "command_table.h"
#include "continuous_mode.h"

#include <QJSValue>
#include <QString>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace drova {

// The outcomes that pass a command: "acknowledged" always, and those that `allow` names.
class ExpectedOutcomes
{
public:
    // The stream's word for a run that stopped because no vector went out for its stall limit.
    static constexpr std::string_view kStalled = "stalled";

    ExpectedOutcomes();

    // Reads the `allow` of a command's options: an array of outcome words (the stream's also
    // "stalled"). Undefined allows nothing more. Returns the TypeError's message on a wrong one.
    static std::variant<ExpectedOutcomes, QString>
    read(const QJSValue &allow, std::string_view function, bool stream);

    bool allows(Outcome outcome) const { return m_allowed[outcomeIndex(outcome)]; }
    bool allowsStall() const { return m_stall; }

private:
    std::array<bool, kOutcomeCount> m_allowed{};
    bool m_stall = false;
};

// "startSpeed(200)", "endSpeed(600, 0, {\"vectorRun\":false})": the call as the script wrote
// it, its options without their `allow`.
QString callText(std::string_view function, const QJSValue &arguments);

// Why the command's exchanges did not meet what it expects, as the text after the call: "no
// acknowledgment after 3000 ms" (`silenceMs`, the silence that ends a wait), "#OY,5: refused:
// \"ERR\\r\"" (a command of several frames names the frame); nullopt when every exchange did.
std::optional<QString> unexpectedExchange(std::span<const Exchange> exchanges,
                                          const ExpectedOutcomes &expected,
                                          int silenceMs);
// The same for a stream of vectors: "2 no acknowledgment, 1 refused; stalled (97 of 100 sent)".
std::optional<QString>
unexpectedStream(const ContinuousTally &tally, int count, const ExpectedOutcomes &expected);

} // namespace drova
