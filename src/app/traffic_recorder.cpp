#include "traffic_recorder.h"

#include "exchange_statistics.h"
#include "traffic_model.h"

#include <QDateTime>

namespace drova {

namespace {

int64_t currentWallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

TrafficRecorder::TrafficRecorder(TrafficModel &model,
                                 ExchangeStatistics &statistics,
                                 Clock &clock,
                                 WallClock wallClock)
    : m_model(model)
    , m_statistics(statistics)
    , m_clock(clock)
    , m_wallClock(wallClock ? std::move(wallClock) : WallClock(currentWallMs))
    , m_startMs(clock.milliseconds())
{}

void TrafficRecorder::addBytesRow(bool written, std::string_view bytes)
{
    TrafficRow row;
    row.kind = written ? TrafficRow::Kind::Written : TrafficRow::Kind::Read;
    row.elapsedMs = m_clock.milliseconds() - m_startMs;
    row.wallMs = m_wallClock();
    row.bytes = bytes;
    row.command = m_pendingCommand;
    if (!written)
        m_statistics.addBytesRead(bytes, row.elapsedMs);
    m_model.append(std::move(row));
}

void TrafficRecorder::bytesWritten(std::string_view bytes)
{
    m_pendingCommand = ExchangeStatistics::commandKind(bytes);
    addBytesRow(true, bytes);
}

void TrafficRecorder::bytesRead(std::string_view bytes)
{
    addBytesRow(false, bytes);
}

void TrafficRecorder::exchangeEnded(
    std::string_view frame, std::string_view reply, ReplyEnd end, int64_t waitedMs, bool memoryFull)
{
    m_statistics.addExchange(frame, reply, end, waitedMs, memoryFull);
    TrafficRow row;
    row.kind = TrafficRow::Kind::Exchange;
    row.end = end;
    row.elapsedMs = m_clock.milliseconds() - m_startMs;
    row.wallMs = m_wallClock();
    row.waitMs = waitedMs;
    row.memoryFull = memoryFull;
    row.bytes = frame;
    row.reply = reply;
    row.command = ExchangeStatistics::commandKind(frame);
    m_model.append(std::move(row));
    // Bytes read from now on (memory polling, a late answer) answer no command.
    m_pendingCommand.clear();
}

void TrafficRecorder::deviceEvent(std::string_view name, const QJsonObject &fields)
{
    TrafficRow row;
    row.kind = TrafficRow::Kind::Device;
    row.elapsedMs = m_clock.milliseconds() - m_startMs;
    row.wallMs = m_wallClock();
    row.bytes = name;
    row.fields = fields;
    m_model.append(std::move(row));
}

void TrafficRecorder::deviceLost(std::string_view path, std::string_view reason)
{
    deviceEvent(
        "device lost",
        {{QStringLiteral("path"), fromUtf8(path)}, {QStringLiteral("reason"), fromUtf8(reason)}});
}

void TrafficRecorder::deviceBack(std::string_view path)
{
    deviceEvent("device back", {{QStringLiteral("path"), fromUtf8(path)}});
}

void TrafficRecorder::overrun(int64_t dropped)
{
    deviceEvent("overrun", {{QStringLiteral("dropped"), qint64{dropped}}});
}

void TrafficRecorder::attach(Console &console)
{
    listenToConsole(console, *this);
}

} // namespace drova
