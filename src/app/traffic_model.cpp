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

// A full list holds 100,000 rows; 40 bytes each and their texts in blocks keep the console's
// memory within its goal.
constexpr std::size_t kRowSizeGoal = 40;
static_assert(sizeof(TrafficRow) <= kRowSizeGoal);

namespace {

// Large enough that a block holds thousands of rows, small enough that a freed one matters.
constexpr std::size_t kTextBlockBytes = 64 * 1024;
// A row's texts are counted in 16 bits; a longer device event is cut.
constexpr std::size_t kMaxRowText = std::numeric_limits<uint16_t>::max();
constexpr unsigned kVarintBits = 7;
constexpr uint8_t kVarintMore = 0x80;
constexpr uint8_t kVarintValue = 0x7f;

void appendVarint(std::string &out, uint64_t value)
{
    while (value > kVarintValue) {
        out += static_cast<char>((value & kVarintValue) | kVarintMore);
        value >>= kVarintBits;
    }
    out += static_cast<char>(value);
}

uint64_t takeVarint(std::string_view &in)
{
    uint64_t value = 0;
    for (unsigned shift = 0; !in.empty(); shift += kVarintBits) {
        const auto byte = static_cast<uint8_t>(in.front());
        in.remove_prefix(1);
        value |= static_cast<uint64_t>(byte & kVarintValue) << shift;
        if ((byte & kVarintMore) == 0)
            break;
    }
    return value;
}

} // namespace

const char *TrafficTextStore::keep(std::string_view text, int64_t sequence)
{
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < text.size()) {
        Block block;
        block.size = std::max(kTextBlockBytes, text.size());
        block.bytes = std::make_unique_for_overwrite<char[]>(block.size);
        m_blocks.push_back(std::move(block));
    }
    Block &block = m_blocks.back();
    char *kept = block.bytes.get() + block.used;
    std::copy(text.begin(), text.end(), kept);
    block.used += text.size();
    block.lastSequence = std::max(block.lastSequence, sequence);
    return kept;
}

void TrafficTextStore::release(int64_t sequence)
{
    // The newest block stays for the rows to come.
    while (m_blocks.size() > 1 && m_blocks.front().lastSequence <= sequence)
        m_blocks.pop_front();
}

TrafficRow::TrafficRow(Kind kind,
                       std::string_view first,
                       std::string_view second,
                       std::string_view third)
    : m_kind(kind)
{
    setText(first, second, third);
}

TrafficRow::TrafficRow(TrafficRow &&other) noexcept
{
    *this = std::move(other);
}

TrafficRow &TrafficRow::operator=(TrafficRow &&other) noexcept
{
    if (this == &other)
        return *this;
    if (m_owned)
        delete[] m_text;
    m_elapsedMs = other.m_elapsedMs;
    m_wallMs = other.m_wallMs;
    m_text = std::exchange(other.m_text, nullptr);
    m_secondAt = other.m_secondAt;
    m_thirdAt = other.m_thirdAt;
    m_size = std::exchange(other.m_size, 0);
    m_owned = std::exchange(other.m_owned, false);
    m_kind = other.m_kind;
    m_end = other.m_end;
    m_memoryFull = other.m_memoryFull;
    m_waitMs = other.m_waitMs;
    return *this;
}

TrafficRow::~TrafficRow()
{
    if (m_owned)
        delete[] m_text;
}

void TrafficRow::setText(std::string_view first, std::string_view second, std::string_view third)
{
    first = first.substr(0, kMaxRowText);
    second = second.substr(0, kMaxRowText - first.size());
    third = third.substr(0, kMaxRowText - first.size() - second.size());
    const std::size_t size = first.size() + second.size() + third.size();
    char *text = new char[std::max<std::size_t>(size, 1)];
    std::copy(third.begin(),
              third.end(),
              std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), text)));
    if (m_owned)
        delete[] m_text;
    m_text = text;
    m_owned = true;
    m_secondAt = static_cast<uint16_t>(first.size());
    m_thirdAt = static_cast<uint16_t>(first.size() + second.size());
    m_size = static_cast<uint16_t>(size);
}

TrafficRow TrafficRow::keptIn(TrafficTextStore &store, int64_t sequence) &&
{
    TrafficRow kept = std::move(*this);
    if (kept.m_owned) {
        const char *text = store.keep(kept.text(), sequence);
        delete[] kept.m_text;
        kept.m_text = text;
        kept.m_owned = false;
    }
    return kept;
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

TrafficRow &TrafficRow::at(int64_t elapsedMs, int64_t wallMs) &
{
    m_elapsedMs = elapsedMs;
    m_wallMs = wallMs;
    return *this;
}

std::string_view TrafficRow::part(uint16_t from, uint16_t to) const
{
    return text().substr(from, to - from);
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
    return part(m_thirdAt, m_size);
}

std::string_view TrafficRow::chunkTable() const
{
    return m_kind == Kind::Read ? part(m_secondAt, m_thirdAt) : std::string_view();
}

QJsonObject TrafficRow::fields() const
{
    if (m_kind != Kind::Device)
        return {};
    const std::string_view json = part(m_secondAt, m_thirdAt);
    return QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
}

// A read that came at once keeps no table; one that came in several reads keeps the length and
// the time of each.
std::vector<TrafficRow::Chunk> TrafficRow::chunks() const
{
    const std::string_view all = bytes();
    std::string_view table = chunkTable();
    if (table.empty())
        return {{all, 0}};
    std::vector<Chunk> chunks;
    std::size_t from = 0;
    while (!table.empty()) {
        const auto length = static_cast<std::size_t>(takeVarint(table));
        const auto offset = static_cast<int64_t>(takeVarint(table));
        chunks.push_back({all.substr(from, length), offset});
        from += length;
    }
    return chunks;
}

int64_t TrafficRow::lastElapsedMs() const
{
    return m_elapsedMs + (chunkTable().empty() ? 0 : chunks().back().offsetMs);
}

void TrafficRow::appendRead(std::string_view more, int64_t offsetMs)
{
    std::string table(chunkTable());
    if (table.empty()) {
        appendVarint(table, bytes().size());
        appendVarint(table, 0);
    }
    appendVarint(table, more.size());
    appendVarint(table, static_cast<uint64_t>(std::max<int64_t>(offsetMs, 0)));
    const std::string joined = std::string(bytes()).append(more);
    const std::string command(this->command());
    setText(joined, table, command);
}

TrafficModel::TrafficModel(int capacity, QObject *parent)
    : QAbstractTableModel(parent)
    , m_capacity(capacity)
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchIntervalMs);
    connect(&m_batch, &QTimer::timeout, this, &TrafficModel::flush);
}

void TrafficModel::append(TrafficRow row)
{
    // Between two batches no more rows are kept than the list would show.
    if (static_cast<int>(m_queued.size()) >= m_capacity)
        m_queued.pop_front();
    m_queued.push_back(std::move(row));
    if (!m_batch.isActive())
        m_batch.start();
}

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
        TrafficRow kept = std::move(row).keptIn(m_texts, sequenceNumber(m_count));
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
    case Outcome:
        return r.kind() == TrafficRow::Kind::Exchange ? outcomeText(outcomeOf(r)) : QString();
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
        if (r.lastElapsedMs() != r.elapsedMs())
            return chunkTimes(r);
        if (index.column() == Elapsed || index.column() == WallTime)
            return utcTime(r.wallMs());
        return {};
    case Qt::BackgroundRole:
        if (r.kind() == TrafficRow::Kind::Exchange)
            return QBrush(outcomeTint(outcomeOf(r)));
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
    // A read that goes on changes its row where it stands.
    connect(&model,
            &QAbstractItemModel::dataChanged,
            this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                changeRows(from.row(), to.row());
            });
    connect(
        &model, &QAbstractItemModel::modelAboutToBeReset, this, &TrafficFilter::beginResetModel);
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        m_shown.clear();
        m_firstShown = m_model.sequenceNumber(0);
        m_allShown = 0;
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
    std::deque<int64_t>().swap(m_shown);
    m_firstShown = m_model.sequenceNumber(0);
    m_allShown = showsAll() ? m_model.rowCount() : 0;
    for (int row = 0; row < m_model.rowCount() && !showsAll(); ++row) {
        if (accepts(row))
            m_shown.push_back(m_model.sequenceNumber(row));
    }
    endResetModel();
}

void TrafficFilter::takeRows(int first, int last)
{
    if (showsAll()) {
        beginInsertRows({}, m_allShown, m_allShown + last - first);
        m_allShown += last - first + 1;
        endInsertRows();
        return;
    }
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

void TrafficFilter::dropRows(int first, int last)
{
    if (showsAll()) {
        beginRemoveRows({}, first, last);
        m_firstShown += last - first + 1;
        m_allShown -= last - first + 1;
        endRemoveRows();
        return;
    }
    const int64_t keptFrom = m_model.sequenceNumber(last + 1);
    const auto firstKept = std::lower_bound(m_shown.begin(), m_shown.end(), keptFrom);
    const int dropped = static_cast<int>(firstKept - m_shown.begin());
    if (dropped == 0)
        return;
    beginRemoveRows({}, 0, dropped - 1);
    m_shown.erase(m_shown.begin(), firstKept);
    endRemoveRows();
}

void TrafficFilter::changeRows(int first, int last)
{
    const int64_t from = m_model.sequenceNumber(first);
    const int64_t to = m_model.sequenceNumber(last);
    int shownFirst = 0;
    int shownLast = 0;
    if (showsAll()) {
        shownFirst = static_cast<int>(from - m_firstShown);
        shownLast = static_cast<int>(to - m_firstShown);
    } else {
        shownFirst = static_cast<int>(std::lower_bound(m_shown.begin(), m_shown.end(), from)
                                      - m_shown.begin());
        shownLast = static_cast<int>(std::upper_bound(m_shown.begin(), m_shown.end(), to)
                                     - m_shown.begin())
                    - 1;
    }
    shownFirst = std::max(shownFirst, 0);
    shownLast = std::min(shownLast, rowCount() - 1);
    if (shownFirst <= shownLast)
        emit dataChanged(index(shownFirst, 0), index(shownLast, columnCount() - 1));
}

int64_t TrafficFilter::sequenceShown(int row) const
{
    return showsAll() ? m_firstShown + row : m_shown[static_cast<std::size_t>(row)];
}

int TrafficFilter::mapToSource(int row) const
{
    return static_cast<int>(sequenceShown(row) - m_model.sequenceNumber(0));
}

std::vector<int> TrafficFilter::sourceRows() const
{
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(rowCount()));
    for (int row = 0; row < rowCount(); ++row)
        rows.push_back(mapToSource(row));
    return rows;
}

int TrafficFilter::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return showsAll() ? m_allShown : static_cast<int>(m_shown.size());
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
            // One record per read, as the log has them.
            for (const TrafficRow::Chunk &chunk : row.chunks()) {
                time = utcTime(row.wallMs() + chunk.offsetMs).toStdString();
                log.bytesRead(chunk.bytes);
            }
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
    QStringList header;
    for (int column = 0; column < TrafficModel::ColumnCount; ++column)
        header.append(model.headerData(column, Qt::Horizontal).toString());
    QString text = header.join(kTab) + QLatin1Char('\n');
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
