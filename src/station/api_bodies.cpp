// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the bodies of the station's POST requests.
#include "api_bodies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace drova {

namespace {

const QString kAnswer = QStringLiteral("answer");
const QString kSerials = QStringLiteral("serials");

// Any key but `onlyKey` fails, while a missing `onlyKey` passes, so each caller checks for it.
std::variant<QJsonObject, BodyError> readObject(const QByteArray &body, const QString &onlyKey)
{
    // The size is checked before parsing, so an oversized body is never parsed.
    if (body.size() > kMaxBodyBytes)
        return BodyError{QStringLiteral("the body is larger than %1 bytes").arg(kMaxBodyBytes)};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        // The offset tells the client which byte of the body the parser stopped at.
        return BodyError{QStringLiteral("malformed JSON at byte %1: %2")
                             .arg(error.offset)
                             .arg(error.errorString())};
    }
    if (!document.isObject())
        return BodyError{QStringLiteral("the body must be a JSON object")};
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != onlyKey) {
            return BodyError{QStringLiteral("unknown key \"%1\"; the body has only \"%2\"")
                                 .arg(it.key(), onlyKey)};
        }
    }
    return object;
}

} // namespace

// A value of any JSON type, null included, is returned here, and checkAnswer judges its type
// against the prompt.
std::variant<QJsonValue, BodyError> readAnswerBody(const QByteArray &body)
{
    auto object = readObject(body, kAnswer);
    if (auto *error = std::get_if<BodyError>(&object))
        return *error;
    const QJsonObject &answer = std::get<QJsonObject>(object);
    // An empty object `{}` gets through readObject, so the answer's absence is caught here.
    if (!answer.contains(kAnswer))
        return BodyError{QStringLiteral("the body has no \"answer\"")};
    return answer.value(kAnswer);
}

std::variant<QStringList, BodyError> readStartBody(const QByteArray &body)
{
    // An empty or whitespace-only body starts with no serial numbers, as does an object without
    // "serials".
    if (body.trimmed().isEmpty())
        return QStringList{};
    auto object = readObject(body, kSerials);
    if (auto *error = std::get_if<BodyError>(&object))
        return *error;
    const QJsonValue serials = std::get<QJsonObject>(object).value(kSerials);
    if (serials.isUndefined())
        return QStringList{};
    if (!serials.isArray())
        return BodyError{QStringLiteral("\"serials\" must be an array of strings")};
    const QJsonArray array = serials.toArray();
    // The count is checked before the elements, so an overlong array is rejected without looking
    // at its items.
    if (array.size() > kMaxStartSerials)
        return BodyError{QStringLiteral("more than %1 serial numbers").arg(kMaxStartSerials)};
    QStringList list;
    // A single non-string element rejects the whole list, and no partial list is returned.
    // Duplicates are kept.
    for (const QJsonValue &serial : array) {
        if (!serial.isString())
            return BodyError{QStringLiteral("\"serials\" must be an array of strings")};
        list.append(serial.toString());
    }
    return list;
}

std::optional<BodyError> checkAnswer(const Prompt &prompt, const QJsonValue &answer)
{
    // Each case returns, so the error after the switch is reached only by an input value outside
    // these three.
    switch (prompt.input) {
    case Prompt::Input::Confirm:
        if (!answer.isBool())
            return BodyError{QStringLiteral("the answer to a confirm prompt is true or false")};
        return std::nullopt;
    case Prompt::Input::Text:
        if (!answer.isString())
            return BodyError{QStringLiteral("the answer to a text prompt is a string")};
        // QString's size counts UTF-16 code units, so a character outside the basic plane counts
        // as two.
        if (answer.toString().size() > kMaxAnswerChars)
            return BodyError{
                QStringLiteral("the answer is longer than %1 characters").arg(kMaxAnswerChars)};
        return std::nullopt;
    case Prompt::Input::Choice:
        // The answer must equal one of the choices exactly, case included.
        if (!answer.isString() || !prompt.choices.contains(answer.toString()))
            return BodyError{QStringLiteral("the answer must be one of the prompt's choices")};
        return std::nullopt;
    }
    return BodyError{QStringLiteral("the prompt takes no answer")};
}

} // namespace drova
