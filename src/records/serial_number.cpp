// SPDX-License-Identifier: GPL-3.0-or-later
// The serial number that names a unit, and the check of one.
#include "serial_number.h"

namespace drova {

namespace {

bool isLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isAllowed(QChar c)
{
    return isLetterOrDigit(c) || c == u'-' || c == u'_' || c == u'.';
}

// The character as a message shows it: itself when it is printable ASCII, else its code.
QString shownCharacter(QChar c)
{
    constexpr char16_t kFirstPrintable = 0x21;
    constexpr char16_t kLastPrintable = 0x7E;
    if (c.unicode() >= kFirstPrintable && c.unicode() <= kLastPrintable)
        return QStringLiteral("'%1'").arg(c);
    constexpr int kCodeDigits = 4;
    constexpr int kHex = 16;
    return QStringLiteral("U+")
           + QString::number(c.unicode(), kHex).toUpper().rightJustified(kCodeDigits, u'0');
}

} // namespace

std::optional<QString> serialProblem(const QString &serial)
{
    if (serial.isEmpty())
        return QStringLiteral("the serial number is empty");
    if (serial.size() > kMaxSerialChars) {
        return QStringLiteral("the serial number has %1 characters, more than %2")
            .arg(serial.size())
            .arg(kMaxSerialChars);
    }
    for (const QChar c : serial) {
        if (!isAllowed(c)) {
            return QStringLiteral("the serial number holds %1; it takes ASCII letters, digits, "
                                  "'-', '_' and '.'")
                .arg(shownCharacter(c));
        }
    }
    if (!isLetterOrDigit(serial.front()))
        return QStringLiteral("the serial number must start with a letter or a digit");
    if (serial.contains(QStringLiteral("..")))
        return QStringLiteral("the serial number holds \"..\"");
    return std::nullopt;
}

} // namespace drova
