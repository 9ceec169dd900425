// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic list written out: the rows that the filter shows, as CSV or as JSON lines.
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

constexpr char kCsvSeparator = ',';
constexpr char16_t kTab = u'\t';

// Returns the text unchanged unless it holds the separator, a double quote, LF or CR. Otherwise it
// doubles each quote and wraps the whole field in quotes, so a"b,c becomes "a""b,c".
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

// Gives the instant as ISO 8601 in UTC with milliseconds, so 0 gives 1970-01-01T00:00:00.000Z.
// Exports and tooltips use it, unlike the local clock time the list shows.
QString utcTime(int64_t wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The rows are model indices, written in the order given. The clock lambda holds a reference to
// time, so each record WireLog writes carries whatever time held when that call was made.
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
        // Set before the switch so that written, exchange and device records all carry the row's
        // own wall time.
        time = utcTime(row.wallMs()).toStdString();
        switch (row.kind()) {
        case TrafficRow::Kind::Written:
            log.bytesWritten(row.bytes());
            break;
        case TrafficRow::Kind::Read:
            // One record per read, as the log has them.
            for (const TrafficRow::Chunk &chunk : row.chunks()) {
                // Each chunk is stamped with the row's time plus its offset, so a row at 1000 ms
                // with a chunk at offset 40 writes a record at 1040 ms.
                time = utcTime(row.wallMs() + chunk.offsetMs).toStdString();
                log.bytesRead(chunk.bytes);
            }
            break;
        case TrafficRow::Kind::Exchange:
            log.exchangeEnded(
                row.bytes(), row.reply(), row.end(), row.waitMs(), {row.outcome(), {}});
            break;
        // Device rows bypass WireLog and write a compact JSON object of their own. It holds the
        // row's fields plus "time" and "event", and insert overwrites any field of the same name.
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

// Writes a header from the model's column names, then one line per row, each ending in CRLF. The
// wall time column holds the UTC ISO time rather than the local clock text the list shows; every
// other cell is written as shown.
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

// Builds tab-separated text with LF line ends from the header and the shown cell texts, with no
// quoting, as the list displays them.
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
