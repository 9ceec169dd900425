// SPDX-License-Identifier: GPL-3.0-or-later
// Reads each row of the traffic list through the protocol's decoding of frames and replies.
#include "traffic_meaning.h"

#include "display_text.h"
#include "frame_meaning.h"
#include "reason_text.h"
#include "traffic_rows.h"

#include <QJsonObject>

namespace drova {

namespace {

const QString kArrow = QStringLiteral(" \u2192 ");

// Frame and reply meanings come as code-page text and are converted for display.
QString meaningText(const std::string &meaning)
{
    return fromCodePage(meaning);
}

// The events of the line by the names the wire log gives them.
QString eventMeaning(const TrafficRow &row)
{
    const std::string_view name = row.bytes();
    const QJsonObject fields = row.fields();
    // Reads a field as a string through QVariant; a missing key gives an empty string.
    const auto field = [&fields](const char *key) {
        return fields.value(QLatin1String(key)).toVariant().toString();
    };
    // Event names are matched exactly; any other name has an empty meaning.
    if (name == "device lost") {
        const QString reason = fromCodePage(germanReason(field("reason").toStdString()));
        return QStringLiteral("Gerät getrennt: %1 (%2)").arg(field("path"), reason);
    }
    if (name == "device back")
        return QStringLiteral("Gerät wieder da: %1").arg(field("path"));
    if (name == "overrun")
        return QStringLiteral("Eingang übergelaufen: %1 Bytes verworfen").arg(field("dropped"));
    if (name == "emergency stop")
        return QStringLiteral("NOT-HALT");
    if (name == "write failed") {
        return QStringLiteral("nicht gesendet: %1")
            .arg(fromCodePage(germanReason(field("error").toStdString())));
    }
    if (name == "stale")
        return QStringLiteral("Bytes außerhalb eines Austauschs: %1").arg(field("text"));
    return {};
}

} // namespace

// Written bytes are decoded as a frame and read bytes as a reply. An exchange joins both with an
// arrow: an empty reply meaning leaves the command alone, and an empty command meaning leaves the
// reply alone.
QString rowMeaning(const TrafficRow &row)
{
    switch (row.kind()) {
    case TrafficRow::Kind::Written:
        return meaningText(frameMeaning(row.bytes()));
    case TrafficRow::Kind::Read:
        return meaningText(replyMeaning(row.bytes()));
    case TrafficRow::Kind::Exchange: {
        const QString command = meaningText(frameMeaning(row.bytes()));
        const QString reply = meaningText(replyMeaning(row.reply()));
        if (reply.isEmpty())
            return command;
        return command.isEmpty() ? reply : command + kArrow + reply;
    }
    case TrafficRow::Kind::Device:
        return eventMeaning(row);
    }
    return {};
}

} // namespace drova
