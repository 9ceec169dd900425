#include "traffic_model.h"

#include "display_text.h"
#include "log_format.h"
#include "qt_text.h"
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

Outcome outcomeOf(const TrafficRow &row)
{
    return exchangeOutcome(row.bytes(), row.reply(), row.end(), row.memoryFull());
}

constexpr const char *kLocalTimeFormat = "HH:mm:ss.zzz";
constexpr char kCsvSeparator = ',';
constexpr char16_t kTab = u'\t';
const QString kExchangeArrow = QStringLiteral("  \u2192  ");

unsigned kindBit(TrafficRow::Kind kind)
{
    return 1u << static_cast<unsigned>(kind);
}

QString utcTime(int64_t wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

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

QString deviceEventText(const TrafficRow &row)
{
    QString text = toQString(row.bytes());
    const QJsonObject fields = row.fields();
    for (auto field = fields.begin(); field != fields.end(); ++field)
        text += QStringLiteral(", %1: %2").arg(field.key(), field.value().toVariant().toString());
    return text;
}

// Light tints by outcome, so that the text stays readable in every style.
QColor outcomeColour(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Acknowledged:
        return QColor(0xd0, 0xf0, 0xd0);
    case Outcome::PortClosed:
        return QColor(0xe0, 0xe0, 0xe0);
    case Outcome::ReplyCap:
        return QColor(0xff, 0xf0, 0xb0);
    case Outcome::DeviceFailed:
        return QColor(0xff, 0xc0, 0xc0);
    case Outcome::Refused:
    case Outcome::WrongReply:
    case Outcome::NoCr:
    case Outcome::NoAcknowledgment:
    case Outcome::MemoryFull:
        break;
    }
    return QColor(0xff, 0xd8, 0xb0);
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(kCsvSeparator)) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// A full list holds 100,000 rows; a cache line each keeps the console's memory within its goal.
constexpr std::size_t kRowSizeGoal = 64;
static_assert(sizeof(TrafficRow) <= kRowSizeGoal);

TrafficRow::TrafficRow(Kind kind,
                       std::string_view first,
                       std::string_view second,
                       std::string_view third)
    : m_secondAt(static_cast<uint32_t>(first.size()))
    , m_thirdAt(static_cast<uint32_t>(first.size() + second.size()))
    , m_kind(kind)
{
    m_text.reserve(first.size() + second.size() + third.size());
    m_text.append(first).append(second).append(third);
}

TrafficRow TrafficRow::line(Kind kind, std::string_view bytes, std::string_view command)
{
    return TrafficRow(kind, bytes, {}, command);
}

TrafficRow TrafficRow::exchange(std::string_view frame,
                                std::string_view reply,
                                std::string_view command,
                                ReplyEnd end,
                                int64_t waitMs,
                                bool memoryFull)
{
    TrafficRow row(Kind::Exchange, frame, reply, command);
    row.m_end = static_cast<uint8_t>(end);
    row.m_waitMs = static_cast<int32_t>(std::clamp<int64_t>(
        waitMs, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    row.m_memoryFull = memoryFull;
    return row;
}

TrafficRow TrafficRow::deviceEvent(std::string_view name, const QJsonObject &fields)
{
    const QByteArray json = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    return TrafficRow(Kind::Device, name, std::string_view(json.data(), json.size()), {});
}

TrafficRow &TrafficRow::at(int64_t elapsedMs, int64_t wallMs)
{
    m_elapsedMs = elapsedMs;
    m_wallMs = wallMs;
    return *this;
}

std::string_view TrafficRow::part(uint32_t from, uint32_t to) const
{
    return std::string_view(m_text).substr(from, to - from);
}

std::string_view TrafficRow::bytes() const
{
    return part(0, m_secondAt);
}

std::string_view TrafficRow::reply() const
{
    return m_kind == Kind::Exchange ? part(m_secondAt, m_thirdAt) : std::string_view();
}

std::string_view TrafficRow::command() const
{
    return part(m_thirdAt, static_cast<uint32_t>(m_text.size()));
}

QJsonObject TrafficRow::fields() const
{
    if (m_kind != Kind::Device)
        return {};
    const std::string_view json = part(m_secondAt, m_thirdAt);
    return QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
}

TrafficModel::TrafficModel(int capacity, QObject *parent)
    : QAbstractTableModel(parent)
    , m_capacity(capacity)
    , m_slots(capacity + kDropSlice)
{}

void TrafficModel::append(TrafficRow row)
{
    // Between two passes of the event loop no more rows are kept than the list would show.
    if (static_cast<int>(m_queued.size()) >= m_capacity)
        m_queued.pop_front();
    m_queued.push_back(std::move(row));
    // One queued call at a time, even when the rows are shown early by a direct flush.
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &TrafficModel::flushQueued, Qt::QueuedConnection);
    }
}

void TrafficModel::flushQueued()
{
    m_flushQueued = false;
    flush();
}

void TrafficModel::flush()
{
    if (m_queued.empty())
        return;
    const int incoming = static_cast<int>(m_queued.size());
    if (m_count + incoming > m_slots) {
        // Down to the capacity, so that the next slice of rows comes in without a removal.
        const int dropped = m_count + incoming - m_capacity;
        beginRemoveRows({}, 0, dropped - 1);
        m_first = (m_first + dropped) % m_slots;
        m_count -= dropped;
        m_dropped += dropped;
        endRemoveRows();
    }
    beginInsertRows({}, m_count, m_count + incoming - 1);
    // Room for the whole ring at once: growing by doubling would copy it and overshoot it.
    if (m_rows.capacity() == 0)
        m_rows.reserve(static_cast<std::size_t>(m_slots));
    for (TrafficRow &row : m_queued) {
        if (static_cast<int>(m_rows.size()) < m_slots)
            m_rows.push_back(std::move(row));
        else
            m_rows[(m_first + m_count) % m_slots] = std::move(row);
        ++m_count;
    }
    m_queued.clear();
    endInsertRows();
}

void TrafficModel::clear()
{
    beginResetModel();
    std::vector<TrafficRow>().swap(m_rows);
    m_queued.clear();
    m_first = 0;
    m_count = 0;
    endResetModel();
}

const TrafficRow &TrafficModel::row(int index) const
{
    return m_rows[(m_first + index) % m_slots];
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TrafficModel::cellText(int index, int column) const
{
    const TrafficRow &r = row(index);
    const bool bytesRow
        = r.kind() == TrafficRow::Kind::Written || r.kind() == TrafficRow::Kind::Read;
    switch (column) {
    case Elapsed:
        return QString::number(r.elapsedMs());
    case WallTime:
        return QDateTime::fromMSecsSinceEpoch(r.wallMs()).toString(QLatin1String(kLocalTimeFormat));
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
    case Outcome:
        return r.kind() == TrafficRow::Kind::Exchange ? toQString(outcomeName(outcomeOf(r)))
                                                      : QString();
    case Wait:
        return r.kind() == TrafficRow::Kind::Exchange ? QString::number(r.waitMs()) : QString();
    default:
        return {};
    }
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const TrafficRow &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == Elapsed || index.column() == WallTime)
            return utcTime(r.wallMs());
        return {};
    case Qt::BackgroundRole:
        if (r.kind() == TrafficRow::Kind::Exchange)
            return QBrush(outcomeColour(outcomeOf(r)));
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
    static const QString names[ColumnCount] = {
        QStringLiteral("ms"),
        QStringLiteral("Uhrzeit"),
        QStringLiteral("Richtung"),
        QStringLiteral("Befehl"),
        QStringLiteral("Hex"),
        QStringLiteral("Text"),
        QStringLiteral("Ergebnis"),
        QStringLiteral("Wartezeit (ms)"),
    };
    return section >= 0 && section < ColumnCount ? names[section] : QString();
}

TrafficFilter::TrafficFilter(TrafficModel &model, QObject *parent)
    : QAbstractTableModel(parent)
    , m_model(model)
{
    connect(&model,
            &QAbstractItemModel::rowsInserted,
            this,
            [this](const QModelIndex &, int first, int last) { takeRows(first, last); });
    // The model only ever drops rows from its top.
    connect(&model,
            &QAbstractItemModel::rowsAboutToBeRemoved,
            this,
            [this](const QModelIndex &, int first, int last) { dropRows(first, last); });
    connect(
        &model, &QAbstractItemModel::modelAboutToBeReset, this, &TrafficFilter::beginResetModel);
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        m_shown.clear();
        endResetModel();
    });
    refilter();
}

void TrafficFilter::setKindShown(TrafficRow::Kind kind, bool shown)
{
    if (shown)
        m_hiddenKinds &= ~kindBit(kind);
    else
        m_hiddenKinds |= kindBit(kind);
    refilter();
}

bool TrafficFilter::isKindShown(TrafficRow::Kind kind) const
{
    return (m_hiddenKinds & kindBit(kind)) == 0;
}

void TrafficFilter::setCommand(const QString &command)
{
    m_command = command.toStdString();
    refilter();
}

bool TrafficFilter::accepts(int sourceRow) const
{
    const TrafficRow &row = m_model.row(sourceRow);
    return isKindShown(row.kind()) && (m_command.empty() || row.command() == m_command);
}

void TrafficFilter::refilter()
{
    beginResetModel();
    m_shown.clear();
    for (int row = 0; row < m_model.rowCount(); ++row) {
        if (accepts(row))
            m_shown.push_back(m_model.sequenceNumber(row));
    }
    endResetModel();
}

void TrafficFilter::takeRows(int first, int last)
{
    std::vector<int64_t> taken;
    for (int row = first; row <= last; ++row) {
        if (accepts(row))
            taken.push_back(m_model.sequenceNumber(row));
    }
    if (taken.empty())
        return;
    const int count = rowCount();
    beginInsertRows({}, count, count + static_cast<int>(taken.size()) - 1);
    m_shown.insert(m_shown.end(), taken.begin(), taken.end());
    endInsertRows();
}

void TrafficFilter::dropRows(int, int last)
{
    const int64_t keptFrom = m_model.sequenceNumber(last + 1);
    const auto firstKept = std::lower_bound(m_shown.begin(), m_shown.end(), keptFrom);
    const int dropped = static_cast<int>(firstKept - m_shown.begin());
    if (dropped == 0)
        return;
    beginRemoveRows({}, 0, dropped - 1);
    m_shown.erase(m_shown.begin(), firstKept);
    endRemoveRows();
}

int TrafficFilter::mapToSource(int row) const
{
    return static_cast<int>(m_shown[static_cast<std::size_t>(row)] - m_model.sequenceNumber(0));
}

std::vector<int> TrafficFilter::sourceRows() const
{
    std::vector<int> rows;
    rows.reserve(m_shown.size());
    for (int row = 0; row < rowCount(); ++row)
        rows.push_back(mapToSource(row));
    return rows;
}

int TrafficFilter::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int TrafficFilter::columnCount(const QModelIndex &parent) const
{
    return m_model.columnCount(parent);
}

QVariant TrafficFilter::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    return m_model.data(m_model.index(mapToSource(index.row()), index.column()), role);
}

QVariant TrafficFilter::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_model.headerData(section, orientation, role);
}

void writeJsonLines(const TrafficModel &model, const std::vector<int> &rows, QIODevice &out)
{
    // The wire log's own writer, with each row's time in place of the present.
    std::string time;
    WireLog log(
        [&out](const std::string &line) {
            out.write(line.data(), static_cast<qint64>(line.size()));
            out.write("\n", 1);
        },
        [&time] { return time; });
    for (const int index : rows) {
        const TrafficRow &row = model.row(index);
        time = utcTime(row.wallMs()).toStdString();
        switch (row.kind()) {
        case TrafficRow::Kind::Written:
            log.bytesWritten(row.bytes());
            break;
        case TrafficRow::Kind::Read:
            log.bytesRead(row.bytes());
            break;
        case TrafficRow::Kind::Exchange:
            log.exchangeEnded(row.bytes(), row.reply(), row.end(), row.waitMs(), row.memoryFull());
            break;
        case TrafficRow::Kind::Device: {
            QJsonObject object = row.fields();
            object.insert(QStringLiteral("time"), QString::fromStdString(time));
            object.insert(QStringLiteral("event"), toQString(row.bytes()));
            out.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
            out.write("\n", 1);
            break;
        }
        }
    }
}

void writeCsv(const TrafficModel &model, const std::vector<int> &rows, QIODevice &out)
{
    QStringList header;
    for (int column = 0; column < TrafficModel::ColumnCount; ++column)
        header.append(csvField(model.headerData(column, Qt::Horizontal).toString()));
    out.write(header.join(QLatin1Char(kCsvSeparator)).toUtf8() + "\r\n");
    for (const int index : rows) {
        QStringList fields;
        for (int column = 0; column < TrafficModel::ColumnCount; ++column) {
            const QString text = column == TrafficModel::WallTime
                                     ? utcTime(model.row(index).wallMs())
                                     : model.cellText(index, column);
            fields.append(csvField(text));
        }
        out.write(fields.join(QLatin1Char(kCsvSeparator)).toUtf8() + "\r\n");
    }
}

QString rowsAsText(const TrafficModel &model, const std::vector<int> &rows)
{
    QString text;
    for (const int index : rows) {
        for (int column = 0; column < TrafficModel::ColumnCount; ++column) {
            if (column > 0)
                text += kTab;
            text += model.cellText(index, column);
        }
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace drova
