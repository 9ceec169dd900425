// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic list as the operator filters it: by kind of row and by command kind.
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

// Gives one bit per kind, placed by its enum value. A set bit in m_hiddenKinds means rows of that
// kind are hidden.
unsigned kindBit(TrafficRow::Kind kind)
{
    return 1u << static_cast<unsigned>(kind);
}

} // namespace

// Mirrors the model's inserts, removals, changes and resets as changes to its own rows. Unless
// showsAll() holds, it keeps the sequence numbers of accepted rows in ascending order in m_shown.
// When showsAll() holds, it only counts rows in m_allShown and maps each one by its offset from
// m_firstShown.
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
                // The model's rows are translated to this filter's rows by sequence number in
                // changeRows.
                changeRows(from.row(), to.row());
            });
    connect(
        &model, &QAbstractItemModel::modelAboutToBeReset, this, &TrafficFilter::beginResetModel);
    // The view has been in a reset since modelAboutToBeReset. Here the filter empties its rows and
    // takes the model's new first sequence number before the reset ends.
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        m_shown.clear();
        m_firstShown = m_model.sequenceNumber(0);
        m_allShown = 0;
        endResetModel();
    });
    // Fills the filter from whatever rows the model already holds.
    refilter();
}

// Flips the kind's bit and then refilters completely, with a reset, even when the bit did not
// change.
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

// An empty command accepts every command; otherwise only rows whose command equals it exactly are
// accepted.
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

// Swapping with an empty deque frees the memory, which clear() would keep. When showsAll() holds,
// the loop condition fails at once, and only the count and the first sequence number describe the
// rows.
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

// Appends at the end only, since the model inserts new rows after its last one. For example, with
// showsAll(), m_allShown 5 and model rows 10 to 12 inserted, the filter inserts rows 5 to 7 and
// the count becomes 8.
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
    // No insert is signalled when none of the new rows is accepted.
    if (taken.empty())
        return;
    const int count = rowCount();
    beginInsertRows({}, count, count + static_cast<int>(taken.size()) - 1);
    m_shown.insert(m_shown.end(), taken.begin(), taken.end());
    endInsertRows();
}

// Runs before the model removes rows, so sequenceNumber(last + 1) still names the first row that
// stays. m_shown is ascending, so lower_bound finds the first kept entry. With m_shown {3, 7, 9,
// 12} and keptFrom 8, it lands on 9 and rows 0 to 1 are removed.
void TrafficFilter::dropRows(int first, int last)
{
    if (showsAll()) {
        beginRemoveRows({}, first, last);
        // When everything is shown, the first sequence number advances and the count shrinks by
        // the number of rows removed.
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

// Maps the model's changed range to the filter's rows by sequence number. lower_bound finds the
// first shown entry at or after from, and upper_bound minus one the last at or before to. With
// m_shown {3, 7, 9}, from 4 and to 8 give rows 1 to 1. If no shown row lies in the range, first
// exceeds last and nothing is emitted.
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
    // Clamping keeps the offsets used by showsAll() inside the rows the filter currently counts.
    shownFirst = std::max(shownFirst, 0);
    shownLast = std::min(shownLast, rowCount() - 1);
    if (shownFirst <= shownLast)
        emit dataChanged(index(shownFirst, 0), index(shownLast, columnCount() - 1));
}

int64_t TrafficFilter::sequenceShown(int row) const
{
    // A shown row is either an offset from the first sequence number or an entry of the list,
    // depending on the mode.
    return showsAll() ? m_firstShown + row : m_shown[static_cast<std::size_t>(row)];
}

int TrafficFilter::mapToSource(int row) const
{
    // Subtracting the model's current first sequence number gives the row's present index in the
    // model. With the model starting at 100, sequence 103 is model row 3.
    return static_cast<int>(sequenceShown(row) - m_model.sequenceNumber(0));
}

// Lists the model indices of all shown rows in shown order, which is the form the export writers
// take.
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
    // Rows past the count are refused before any mapping, so m_shown is never indexed out of range
    // here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    return m_model.data(m_model.index(mapToSource(index.row()), index.column()), role);
}

QVariant TrafficFilter::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_model.headerData(section, orientation, role);
}

} // namespace drova
