// SPDX-License-Identifier: GPL-3.0-or-later
// The outcomes that a script's command expects, and the line that says why it failed them.
#include "expected_outcomes.h"

#include "protocol_bytes.h"
#include "qt_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace drova {

namespace {

// The key of an options object that argumentText leaves out and callText drops when it is the last
// argument and holds only that key.
const QString kAllow = QStringLiteral("allow");
// Printable ASCII from space to tilde. Any other byte is shown as an escape.
constexpr char kFirstShownByte = 0x20;
constexpr char kLastShownByte = 0x7E;

// A text as JSON writes it, quotes and escapes included.
QString jsonQuoted(const QString &text)
{
    // Wrapping the text in a one-element array and cutting the brackets gives JSON's quoting: ab"c
    // becomes ["ab\"c"], then "ab\"c".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Bytes of the line in quotes, as JavaScript writes them: "OK\r", "\xF0x\x00".
QString quotedBytes(std::string_view bytes)
{
    QString text = QStringLiteral("\"");
    for (const char byte : bytes) {
        // Escapes quote and backslash, shows CR as \r and printable bytes as they are. Any other
        // byte becomes \x and two hex digits, so byte 7 gives \x07. The unsigned cast keeps bytes
        // above 0x7F from printing as negative numbers.
        if (byte == '"' || byte == '\\')
            text += QStringLiteral("\\") + QLatin1Char(byte);
        else if (byte == kCarriageReturn)
            text += QStringLiteral("\\r");
        else if (byte >= kFirstShownByte && byte <= kLastShownByte)
            text += QLatin1Char(byte);
        else
            text += QStringLiteral("\\x%1").arg(
                int(static_cast<unsigned char>(byte)), 2, 16, QChar(u'0'));
    }
    return text + u'"';
}

// A frame without its terminator, in quotes only where it holds more than printable text.
QString frameText(std::string_view frame)
{
    // Only one trailing CR or end-of-frame byte is cut, so OK\r shows as OK. If any byte left is
    // unprintable, the whole frame goes through quotedBytes instead.
    if (!frame.empty() && (frame.back() == kCarriageReturn || frame.back() == kEndOfFrame))
        frame.remove_suffix(1);
    for (const char byte : frame) {
        if (byte < kFirstShownByte || byte > kLastShownByte)
            return quotedBytes(frame);
    }
    return QString::fromLatin1(frame.data(), static_cast<qsizetype>(frame.size()));
}

// Outcomes with a reply worth showing quote it. Acknowledged, DeviceFailed and PortClosed fall out
// of the switch to the outcome's plain name. silenceMs is only printed, for the two outcomes that
// waited in silence.
QString exchangeText(const Exchange &exchange, int silenceMs)
{
    const QString reply = quotedBytes(exchange.reply);
    switch (exchange.outcome) {
    case Outcome::Acknowledged:
        break;
    case Outcome::Refused:
        return QStringLiteral("refused: %1").arg(reply);
    case Outcome::WrongReply:
        return QStringLiteral("wrong reply %1").arg(reply);
    case Outcome::LateReply:
        return QStringLiteral("late reply to %1: %2").arg(frameText(exchange.lateFor), reply);
    case Outcome::NoCr:
        return QStringLiteral("no CR: %1").arg(reply);
    case Outcome::NoAcknowledgment:
        return QStringLiteral("no acknowledgment after %1 ms").arg(silenceMs);
    case Outcome::MemoryFull:
        return QStringLiteral("memory full, nothing came in %1 ms").arg(silenceMs);
    case Outcome::ReplyCap:
        return QStringLiteral("cut at the reply cap: %1 bytes without a CR")
            .arg(exchange.reply.size());
    case Outcome::DeviceFailed:
    case Outcome::PortClosed:
        break;
    }
    return toQString(outcomeName(exchange.outcome));
}

// An argument as the script wrote it; an object's `allow` left out.
QString argumentText(const QJSValue &value)
{
    // isCallable is tested before isObject because a function is also an object. Arrays and
    // objects reach compact JSON through QVariant. Numbers and undefined use the engine's own
    // text.
    if (value.isString())
        return jsonQuoted(value.toString());
    if (value.isCallable())
        return QStringLiteral("function");
    if (value.isArray())
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromVariantList(value.toVariant().toList()))
                .toJson(QJsonDocument::Compact));
    if (value.isObject()) {
        QJsonObject object = QJsonObject::fromVariantMap(value.toVariant().toMap());
        object.remove(kAllow);
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    return value.toString();
}

// True only for a plain object whose one key is allow.
bool onlyAllow(const QJSValue &value)
{
    if (!value.isObject() || value.isArray() || value.isCallable())
        return false;
    const QVariantMap map = value.toVariant().toMap();
    return map.size() == 1 && map.contains(kAllow);
}

} // namespace

ExpectedOutcomes::ExpectedOutcomes()
{
    // Only Acknowledged is allowed by default, so a command given no allow list fails on any other
    // outcome.
    m_allowed[outcomeIndex(Outcome::Acknowledged)] = true;
}

std::variant<ExpectedOutcomes, QString>
ExpectedOutcomes::read(const QJSValue &allow, std::string_view function, bool stream)
{
    // Listed outcomes add to this default rather than replacing it, and an undefined allow keeps
    // it as it is.
    ExpectedOutcomes expected;
    if (allow.isUndefined())
        return expected;
    QStringList words;
    for (const Outcome outcome : kOutcomes)
        words << jsonQuoted(toQString(outcomeName(outcome)));
    // The stall word is offered only for streams.
    if (stream)
        words << jsonQuoted(toQString(kStalled));
    const QString known = words.join(QStringLiteral(", "));
    const QString prefix = toQString(function) + QStringLiteral(": allow");
    if (!allow.isArray()) {
        return QStringLiteral("%1 must be an array of outcomes (%2), not %3")
            .arg(prefix, known, argumentText(allow));
    }
    // Reads length and each index straight from the JS value. A non-string element matches no
    // outcome and is reported below.
    const quint32 count = allow.property(QStringLiteral("length")).toUInt();
    for (quint32 i = 0; i < count; ++i) {
        const QJSValue word = allow.property(i);
        bool found = false;
        for (const Outcome outcome : kOutcomes) {
            if (word.isString() && word.toString() == toQString(outcomeName(outcome))) {
                expected.m_allowed[outcomeIndex(outcome)] = true;
                found = true;
            }
        }
        // Outside a stream the stall word matches nothing and is reported like a misspelling.
        if (stream && word.isString() && word.toString() == toQString(kStalled)) {
            expected.m_stall = true;
            found = true;
        }
        // A misspelt outcome would allow nothing without a word.
        if (!found) {
            return QStringLiteral("%1: %2 is no outcome (they are %3)")
                .arg(prefix, argumentText(word), known);
        }
    }
    return expected;
}

// Rebuilds the call for messages. f("V1", {allow: ["x"]}) shows as f("V1"), because a last
// argument holding only allow is dropped. Trailing undefined arguments are trimmed, but the string
// "undefined" is not, since argumentText quotes it.
QString callText(std::string_view function, const QJSValue &arguments)
{
    QStringList shown;
    const quint32 count = arguments.property(QStringLiteral("length")).toUInt();
    for (quint32 i = 0; i < count; ++i) {
        const QJSValue argument = arguments.property(i);
        if (i + 1 == count && onlyAllow(argument))
            break;
        shown << argumentText(argument);
    }
    while (!shown.isEmpty() && shown.last() == QStringLiteral("undefined"))
        shown.removeLast();
    return toQString(function) + u'(' + shown.join(QStringLiteral(", ")) + u')';
}

std::optional<QString> unexpectedExchange(std::span<const Exchange> exchanges,
                                          const ExpectedOutcomes &expected,
                                          int silenceMs)
{
    // Only the first exchange with a disallowed outcome is reported; any later ones go
    // unmentioned.
    for (const Exchange &exchange : exchanges) {
        if (expected.allows(exchange.outcome))
            continue;
        const QString text = exchangeText(exchange, silenceMs);
        // A command of several frames names the one that failed.
        return exchanges.size() > 1 ? frameText(exchange.frame) + QStringLiteral(": ") + text
                                    : text;
    }
    return std::nullopt;
}

std::optional<QString>
unexpectedStream(const ContinuousTally &tally, int count, const ExpectedOutcomes &expected)
{
    QStringList parts;
    for (const Outcome outcome : kOutcomes) {
        // A disallowed outcome seen 3 times is named with its count, as 3 and then its name.
        const int vectors = tally.outcomes[outcomeIndex(outcome)];
        if (vectors > 0 && !expected.allows(outcome))
            parts << QStringLiteral("%1 %2").arg(vectors).arg(toQString(outcomeName(outcome)));
    }
    QString text = parts.join(QStringLiteral(", "));
    // How the stream stopped is judged apart from the tallies. A stall needs the stall word and a
    // closed port needs PortClosed, and only one applies because stop holds one value.
    const bool stalled = tally.stop == ContinuousTally::Stop::Stalled && !expected.allowsStall();
    const bool closed
        = tally.stop == ContinuousTally::Stop::PortClosed && !expected.allows(Outcome::PortClosed);
    if (stalled || closed) {
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += stalled ? toQString(ExpectedOutcomes::kStalled) : QStringLiteral("port closed");
    }
    if (text.isEmpty())
        return std::nullopt;
    // A stall after 40 of 100 vectors, with nothing else disallowed, gives the stall word and then
    // (40 of 100 sent). No disallowed outcome and no bad stop gives no message.
    return text + QStringLiteral(" (%1 of %2 sent)").arg(tally.sent).arg(count);
}

} // namespace drova
