// SPDX-License-Identifier: GPL-3.0-or-later
// The station view's POST bodies and request heads under any bytes: an answer or a start is
// read or refused with a message, never taken wrong; a choice is one of the prompt's choices; a
// head is read whole or refused, and no WebSocket handshake goes on without the token.
#include "api_bodies.h"
#include "station_door.h"

#include <QJsonValue>

#include <cstdlib>

using namespace drova;

namespace {

const QByteArray kToken = QByteArrayLiteral("fuzz-token");

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void answers(const QByteArray &body)
{
    const auto answer = readAnswerBody(body);
    if (const auto *error = std::get_if<BodyError>(&answer)) {
        require(!error->message.isEmpty());
        return;
    }
    const QJsonValue &value = std::get<QJsonValue>(answer);
    require(!value.isUndefined());
    Prompt prompt;
    prompt.choices = {QStringLiteral("A"), QStringLiteral("B")};
    prompt.input = Prompt::Input::Confirm;
    require(checkAnswer(prompt, value).has_value() != value.isBool());
    prompt.input = Prompt::Input::Choice;
    if (!checkAnswer(prompt, value))
        require(prompt.choices.contains(value.toString()) && value.isString());
    prompt.input = Prompt::Input::Text;
    if (!checkAnswer(prompt, value))
        require(value.isString() && value.toString().size() <= kMaxAnswerChars);
}

void starts(const QByteArray &body)
{
    const auto serials = readStartBody(body);
    if (const auto *error = std::get_if<BodyError>(&serials))
        require(!error->message.isEmpty());
    else
        require(std::get<QStringList>(serials).size() <= kMaxStartSerials);
}

void heads(const QByteArray &bytes)
{
    const HeadReading reading = readRequestHead(bytes, StationDoor::kMaxHeadBytes);
    if (reading.status != HeadReading::Status::Complete)
        return;
    require(reading.head.target.startsWith('/') && !reading.head.method.isEmpty());
    const DoorDecision decision = decideAtDoor(reading.head, StationAccess(kToken));
    if (decision.way == DoorDecision::Way::Refuse)
        require(decision.status >= 400 && !decision.message.isEmpty());
    if (decision.way == DoorDecision::Way::WebSocket) {
        const QByteArray given = reading.head.field("authorization")
                                 + reading.head.field("sec-websocket-protocol");
        require(given.contains(kToken) || given.contains(kToken.toHex()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    answers(bytes);
    starts(bytes);
    heads(bytes);
    return 0;
}
