#include "wire_log.h"

#include "display_text.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cstdio>

namespace drova {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned kNibbleBits = 4;
constexpr unsigned char kNibbleMask = 0x0F;

std::string currentUtcTime()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

std::string_view endName(ReplyEnd end)
{
    switch (end) {
    case ReplyEnd::CarriageReturn:
        return "cr";
    case ReplyEnd::Silence:
        return "silence";
    case ReplyEnd::ReplyCap:
        return "reply cap";
    case ReplyEnd::DeviceFailed:
        return "device failed";
    case ReplyEnd::PortClosed:
        return "port closed";
    }
    return "unknown";
}

} // namespace

std::unique_ptr<WireLog> WireLog::open(const QString &path, std::string &error)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error = path.toStdString() + ": " + file->errorString().toStdString();
        return nullptr;
    }
    QFile *raw = file.get();
    auto log = std::make_unique<WireLog>(
        [raw](const std::string &line) {
            raw->write(line.data(), static_cast<qint64>(line.size()));
            raw->write("\n", 1);
            raw->flush();
        },
        currentUtcTime);
    log->m_file = std::move(file);
    return log;
}

WireLog::WireLog(LineSink sink, TimeSource now)
    : m_sink(std::move(sink))
    , m_now(std::move(now))
{}

void WireLog::attach(Console &console)
{
    // The console outlives the log's connections: they end with it.
    QObject::connect(&console, &Console::bytesWritten, &console, [this](std::string_view bytes) {
        bytesWritten(bytes);
    });
    QObject::connect(&console, &Console::bytesRead, &console, [this](std::string_view bytes) {
        bytesRead(bytes);
    });
    QObject::connect(
        &console,
        &Console::exchangeEnded,
        &console,
        [this](std::string_view frame, std::string_view reply, ReplyEnd end, qint64 ms) {
            exchangeEnded(frame, reply, end, ms);
        });
    QObject::connect(
        &console,
        &Console::writeFailed,
        &console,
        [this](std::string_view bytes, std::string_view error) { writeFailed(bytes, error); });
    QObject::connect(
        &console,
        &Console::deviceLost,
        &console,
        [this](std::string_view path, std::string_view reason) { deviceLost(path, reason); });
    QObject::connect(&console, &Console::deviceBack, &console, [this](std::string_view path) {
        deviceBack(path);
    });
    QObject::connect(
        &console, &Console::overrun, &console, [this](qint64 dropped) { overrun(dropped); });
}

std::string WireLog::hex(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!out.empty())
            out += ' ';
        out += kHexDigits[byte >> kNibbleBits];
        out += kHexDigits[byte & kNibbleMask];
    }
    return out;
}

std::string WireLog::jsonText(std::string_view bytes)
{
    // Control bytes are escaped; everything else is the Windows-1252 character in UTF-8.
    std::string out = "\"";
    std::size_t runStart = 0;
    const auto flush = [&](std::size_t end) {
        if (end > runStart)
            out += toDisplayString(bytes.substr(runStart, end - runStart)).toStdString();
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool plain
            = byte >= kFirstPrintable && byte != kDelete && byte != '"' && byte != '\\';
        if (plain)
            continue;
        flush(i);
        runStart = i + 1;
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        }
    }
    flush(bytes.size());
    out += '"';
    return out;
}

std::string_view WireLog::outcome(std::string_view reply, ReplyEnd end)
{
    switch (end) {
    case ReplyEnd::PortClosed:
        return "port closed";
    case ReplyEnd::ReplyCap:
        return "cut at the reply cap";
    case ReplyEnd::DeviceFailed:
        return reply.empty() ? "device failed" : "acknowledged";
    case ReplyEnd::CarriageReturn:
    case ReplyEnd::Silence:
        break;
    }
    return reply.empty() ? "keine Quittierung" : "acknowledged";
}

void WireLog::bytesEvent(std::string_view direction, std::string_view bytes)
{
    m_sink("{\"time\":\"" + m_now() + "\",\"direction\":\"" + std::string(direction)
           + "\",\"hex\":\"" + hex(bytes) + "\",\"text\":" + jsonText(bytes) + "}");
}

void WireLog::bytesWritten(std::string_view bytes)
{
    bytesEvent("out", bytes);
}

void WireLog::bytesRead(std::string_view bytes)
{
    bytesEvent("in", bytes);
}

void WireLog::exchangeEnded(std::string_view frame,
                            std::string_view reply,
                            ReplyEnd end,
                            int64_t waitedMs)
{
    m_sink("{\"time\":\"" + m_now() + "\",\"event\":\"exchange\",\"command\":" + jsonText(frame)
           + ",\"reply\":" + jsonText(reply) + ",\"outcome\":" + jsonText(outcome(reply, end))
           + ",\"ended_by\":\"" + std::string(endName(end))
           + "\",\"wait_ms\":" + std::to_string(waitedMs) + "}");
}

void WireLog::event(std::string_view name, QJsonObject fields)
{
    fields.insert(QStringLiteral("time"), QString::fromStdString(m_now()));
    fields.insert(QStringLiteral("event"), QString::fromUtf8(name.data(), qsizetype(name.size())));
    m_sink(QJsonDocument(fields).toJson(QJsonDocument::Compact).toStdString());
}

void WireLog::deviceLost(std::string_view path, std::string_view reason)
{
    event("device lost",
          {{QStringLiteral("path"), QString::fromUtf8(path.data(), qsizetype(path.size()))},
           {QStringLiteral("reason"), QString::fromUtf8(reason.data(), qsizetype(reason.size()))}});
}

void WireLog::deviceBack(std::string_view path)
{
    event("device back",
          {{QStringLiteral("path"), QString::fromUtf8(path.data(), qsizetype(path.size()))}});
}

void WireLog::overrun(int64_t dropped)
{
    event("overrun", {{QStringLiteral("dropped"), qint64{dropped}}});
}

void WireLog::writeFailed(std::string_view bytes, std::string_view error)
{
    event("write failed",
          {{QStringLiteral("hex"), QString::fromStdString(hex(bytes))},
           {QStringLiteral("text"), fromCodePage(bytes)},
           {QStringLiteral("error"), QString::fromUtf8(error.data(), qsizetype(error.size()))}});
}

} // namespace drova
