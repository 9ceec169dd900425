// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the console's Windows-1252 bytes into what the window draws, control bytes as visible
// pictures.
#include "display_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace drova {

namespace {

constexpr char16_t kControlPictures = 0x2400;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
// 0x7F lies outside U+2400 plus the byte's value, so it has a picture of its own.
constexpr char16_t kDeletePicture = 0x2421;
constexpr const char *kCodePage = "windows-1252";

} // namespace

// Bytes from 0x20 up, except 0x7F, are decoded as Windows-1252 in runs; each control byte ends the
// run before it and is drawn as U+2400 plus its value, so 0x0D becomes U+240D and 0x00 becomes
// U+2400.
QString toDisplayString(std::string_view bytes)
{
    QStringDecoder decoder(kCodePage);
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t runStart = 0;
    // Decodes the bytes from runStart up to `end` in one call; an empty run, as between two
    // control bytes, adds nothing.
    const auto flushRun = [&](std::size_t end) {
        if (end > runStart)
            text += decoder.decode(
                QByteArrayView(bytes.data() + runStart, static_cast<qsizetype>(end - runStart)));
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= kFirstPrintable && byte != kDelete)
            continue;
        flushRun(i);
        text += QChar(byte == kDelete ? kDeletePicture : char16_t(kControlPictures + byte));
        runStart = i + 1;
    }
    // The text after the last control byte, or all of it when there is none.
    flushRun(bytes.size());
    return text;
}

QString fromCodePage(std::string_view bytes)
{
    QStringDecoder decoder(kCodePage);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string fromDisplayString(const QString &text)
{
    QStringEncoder encoder(kCodePage);
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace drova
