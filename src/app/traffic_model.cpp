// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic list's model: the columns and texts that the list of "Verlauf" shows for each row.
#include "traffic_model.h"

#include "display_text.h"
#include "log_format.h"
#include "qt_text.h"
#include "traffic_meaning.h"
#include "wire_log.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFontDatabase>
#include <QIODevice>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

#include <utility>

namespace drova {

namespace {

constexpr const char *kLocalTimeFormat = "HH:mm:ss.zzz";
const QString kExchangeArrow = QStringLiteral("  \u2192  ");

QString kindName(TrafficRow::Kind kind)
{
    switch (kind) {
    case TrafficRow::Kind::Written:
        return QStringLiteral("gesendet");
    case TrafficRow::Kind::Read:
        return QStringLiteral("empfangen");
    case TrafficRow::Kind::Exchange:
        return QStringLiteral("Austausch");
    case TrafficRow::Kind::Device:
        return QStringLiteral("Gerät");
    }
    return {};
}

// Appends ", key: value" for each field after the event name, in QJsonObject's order, which is
// sorted by key.
QString deviceEventText(const TrafficRow &row)
{
    QString text = toQString(row.bytes());
    const QJsonObject fields = row.fields();
    for (auto field = fields.begin(); field != fields.end(); ++field)
        text += QStringLiteral(", %1: %2").arg(field.key(), field.value().toVariant().toString());
    return text;
}

// With no time spec given, the time is shown in the local zone.
QString localTime(int64_t wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QLatin1String(kLocalTimeFormat));
}

// Each read of a reply on a line of its own: its time, its bytes in hex and as text.
QString chunkTimes(const TrafficRow &row)
{
    QStringList lines;
    for (const TrafficRow::Chunk &chunk : row.chunks()) {
        lines.append(
            QStringLiteral("%1  +%2 ms  %3  %4")
                .arg(localTime(row.wallMs() + chunk.offsetMs))
                .arg(chunk.offsetMs)
                .arg(QString::fromLatin1(hexBytes(chunk.bytes)), toDisplayString(chunk.bytes)));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Light tints, so that the text stays readable in every style: green for an acknowledgment,
// orange for a command that met a fault of the controller, yellow for a reply cut short, red for
// a failed device, blue for the wait for a full memory, grey for a command that was not sent.
QColor outcomeTint(Outcome outcome)
{
    // The five remaining outcomes are listed so that every enumerator is handled, and they fall
    // through to orange.
    switch (outcome) {
    case Outcome::Acknowledged:
        return QColor(0xd0, 0xf0, 0xd0);
    case Outcome::PortClosed:
        return QColor(0xe0, 0xe0, 0xe0);
    case Outcome::ReplyCap:
        return QColor(0xff, 0xf0, 0xb0);
    case Outcome::DeviceFailed:
        return QColor(0xff, 0xc0, 0xc0);
    case Outcome::MemoryFull:
        return QColor(0xd8, 0xe8, 0xff);
    case Outcome::Refused:
    case Outcome::WrongReply:
    case Outcome::LateReply:
    case Outcome::NoCr:
    case Outcome::NoAcknowledgment:
        break;
    }
    return QColor(0xff, 0xd8, 0xb0);
}

QString outcomeText(Outcome outcome)
{
    return toDisplayString(outcomeLabel(outcome));
}

// capacity is the size of the ring of stored rows. The single-shot timer batches appends: the
// first append starts it, and flush runs kBatchIntervalMs later.
TrafficModel::TrafficModel(int capacity, QObject *parent)
    : QAbstractTableModel(parent)
    , m_capacity(capacity)
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchIntervalMs);
    connect(&m_batch, &QTimer::timeout, this, &TrafficModel::flush);
}

// The queue is capped at capacity by dropping its oldest row. The timer is started only if it is
// idle, so steady appends do not keep postponing the flush.
void TrafficModel::append(TrafficRow row)
{
    // Between two batches no more rows are kept than the list would show.
    if (static_cast<int>(m_queued.size()) >= m_capacity)
        m_queued.pop_front();
    m_queued.push_back(std::move(row));
    if (!m_batch.isActive())
        m_batch.start();
}

// Adds bytes to the newest read row, with their offset from that row's start: a row at 120 ms
// taking bytes at 155 ms gets offset 35. If anything is queued, only the queue's last row counts,
// even if the stored last row is a read. A stored row is stored again under its own sequence
// number, and dataChanged is emitted.
bool TrafficModel::extendLastRead(std::string_view bytes, int64_t elapsedMs)
{
    if (!m_queued.empty()) {
        TrafficRow &last = m_queued.back();
        if (last.kind() != TrafficRow::Kind::Read)
            return false;
        last.appendRead(bytes, elapsedMs - last.elapsedMs());
        return true;
    }
    if (m_count == 0 || row(m_count - 1).kind() != TrafficRow::Kind::Read)
        return false;
    TrafficRow &last = slot(m_count - 1);
    last.appendRead(bytes, elapsedMs - last.elapsedMs());
    last = std::move(last).keptIn(m_texts, sequenceNumber(m_count - 1));
    emit dataChanged(index(m_count - 1, 0), index(m_count - 1, ColumnCount - 1));
    return true;
}

// First drops the oldest stored rows so that count plus incoming fits the capacity, then appends
// the queue. With capacity 5, 4 stored and 3 incoming, 2 are dropped, m_first moves on by 2, and
// the count ends at 5. append caps the queue at capacity, so incoming never exceeds it.
void TrafficModel::flush()
{
    m_batch.stop();
    if (m_queued.empty())
        return;
    const int incoming = static_cast<int>(m_queued.size());
    if (m_count + incoming > m_capacity) {
        const int dropped = m_count + incoming - m_capacity;
        beginRemoveRows({}, 0, dropped - 1);
        m_first = (m_first + dropped) % m_capacity;
        m_count -= dropped;
        m_dropped += dropped;
        endRemoveRows();
    }
    beginInsertRows({}, m_count, m_count + incoming - 1);
    // Room for the whole ring at once: growing by doubling would copy it and overshoot it.
    if (m_rows.capacity() == 0)
        m_rows.reserve(static_cast<std::size_t>(m_capacity));
    for (TrafficRow &row : m_queued) {
        // sequenceNumber(m_count) is the number the new row takes at the end of the ring.
        TrafficRow kept = std::move(row).keptIn(m_texts, sequenceNumber(m_count));
        // The vector grows until it reaches the capacity; after that, new rows overwrite ring
        // slots in place.
        if (static_cast<int>(m_rows.size()) < m_capacity)
            m_rows.push_back(std::move(kept));
        else
            slot(m_count) = std::move(kept);
        ++m_count;
    }
    m_queued.clear();
    // The texts of the rows that fell off, once no kept row needs their block.
    m_texts.release(m_dropped - 1);
    endInsertRows();
}

// Adding the cleared rows to m_dropped keeps sequence numbers running on after a clear.
void TrafficModel::clear()
{
    beginResetModel();
    m_batch.stop();
    std::vector<TrafficRow>().swap(m_rows);
    m_queued.clear();
    m_texts.clear();
    // Numbers are never given twice.
    m_dropped += m_count;
    m_first = 0;
    m_count = 0;
    endResetModel();
}

// Maps a row index to its ring slot: with capacity 5 and m_first 3, index 4 is slot 7 % 5 = 2.
TrafficRow &TrafficModel::slot(int index)
{
    return m_rows[static_cast<std::size_t>((m_first + index) % m_capacity)];
}

const TrafficRow &TrafficModel::row(int index) const
{
    return m_rows[static_cast<std::size_t>((m_first + index) % m_capacity)];
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Gives the display text of one cell, which the list, the CSV and the tab text all use.
QString TrafficModel::cellText(int index, int column) const
{
    const TrafficRow &r = row(index);
    const bool bytesRow
        = r.kind() == TrafficRow::Kind::Written || r.kind() == TrafficRow::Kind::Read;
    switch (column) {
    case Elapsed:
        // A reply read in several pieces: the times of its first and last bytes.
        if (r.lastElapsedMs() != r.elapsedMs())
            return QStringLiteral("%1\u2013%2").arg(r.elapsedMs()).arg(r.lastElapsedMs());
        return QString::number(r.elapsedMs());
    case WallTime:
        return localTime(r.wallMs());
    case Direction:
        return kindName(r.kind());
    case Command:
        return toQString(r.command());
    case Hex:
        return bytesRow ? QString::fromLatin1(hexBytes(r.bytes())) : QString();
    case Text:
        if (bytesRow)
            return toDisplayString(r.bytes());
        if (r.kind() == TrafficRow::Kind::Exchange)
            return toDisplayString(r.bytes()) + kExchangeArrow + toDisplayString(r.reply());
        return deviceEventText(r);
    case Meaning:
        return rowMeaning(r);
    case Outcome:
        return r.kind() == TrafficRow::Kind::Exchange ? outcomeText(r.outcome()) : QString();
    case Wait:
        return r.kind() == TrafficRow::Kind::Exchange ? QString::number(r.waitMs()) : QString();
    default:
        return {};
    }
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    // Rows past the count return an empty value before the ring is read.
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const TrafficRow &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::ToolTipRole:
        // A row read in several pieces shows its chunk times in every column. Otherwise only the
        // time columns show the UTC time.
        if (r.lastElapsedMs() != r.elapsedMs())
            return chunkTimes(r);
        if (index.column() == Elapsed || index.column() == WallTime)
            return utcTime(r.wallMs());
        return {};
    case Qt::BackgroundRole:
        if (r.kind() == TrafficRow::Kind::Exchange)
            return QBrush(outcomeTint(r.outcome()));
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Elapsed || index.column() == Wait)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::FontRole:
        if (index.column() == Hex)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    default:
        return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The names are in column order, and the array size ties their number to ColumnCount.
    static const QString names[ColumnCount] = {
        QStringLiteral("ms"),
        QStringLiteral("Uhrzeit"),
        QStringLiteral("Richtung"),
        QStringLiteral("Befehl"),
        QStringLiteral("Hex"),
        QStringLiteral("Text"),
        QStringLiteral("Bedeutung"),
        QStringLiteral("Ergebnis"),
        QStringLiteral("Wartezeit (ms)"),
    };
    // A section outside the columns gets an empty name.
    return section >= 0 && section < ColumnCount ? names[section] : QString();
}

} // namespace drova
