// SPDX-License-Identifier: GPL-3.0-or-later
// Follows a traffic list's exchanges through the commanded path and draws it as three lines.
#include "path_plot.h"

#include "traffic_model.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace drova {

namespace {

constexpr double kMsPerSecond = 1000.0;
constexpr std::array<QRgb, CommandedPath::kAxes> kAxisColours = {0xe6194b, 0x3cb44b, 0x4363d8};
constexpr std::array<const char *, CommandedPath::kAxes> kAxisNames = {"X", "Y", "Z"};
// A flat path still shows a scale around it.
constexpr double kLeastPositionSpan = 10;
constexpr double kLeastTimeSpan = 1;
constexpr int kChartMargin = 2;

} // namespace

PathPlot::PathPlot(QWidget *parent)
    : QWidget(parent)
    , m_chart(new QChart)
    , m_timeAxis(new QValueAxis)
    , m_positionAxis(new QValueAxis)
{
    setObjectName(QStringLiteral("PathPlot"));
    // The tab says what it shows; the plot keeps its height for the lines and the labels.
    m_chart->setMargins(QMargins(kChartMargin, kChartMargin, kChartMargin, kChartMargin));
    m_chart->legend()->setAlignment(Qt::AlignRight);
    m_timeAxis->setTitleText(QStringLiteral("Zeit (s)"));
    m_timeAxis->setLabelFormat(QStringLiteral("%.1f"));
    m_positionAxis->setTitleText(QStringLiteral("Schritte"));
    m_positionAxis->setLabelFormat(QStringLiteral("%d"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_positionAxis, Qt::AlignLeft);
    for (std::size_t axis = 0; axis < CommandedPath::kAxes; ++axis) {
        auto *series = new QLineSeries;
        series->setName(QLatin1String(kAxisNames[axis]));
        series->setColor(QColor::fromRgb(kAxisColours[axis]));
        m_chart->addSeries(series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_positionAxis);
        m_series[axis] = series;
    }
    auto *view = new QChartView(m_chart);
    view->setRenderHint(QPainter::Antialiasing);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    layout->addWidget(view);
    redraw();
}

void PathPlot::follow(const TrafficModel &model)
{
    m_model = &model;
    m_nextSequence = model.rowCount() > 0 ? model.sequenceNumber(0) : 0;
    m_path.clear();
    for (QList<QPointF> &points : m_points)
        points.clear();
    m_drawn = false;
    refresh();
}

void PathPlot::refresh()
{
    if (m_model) {
        const int rows = m_model->rowCount();
        const int64_t first = rows > 0 ? m_model->sequenceNumber(0) : m_nextSequence;
        // Rows that fell off before they were looked at are gone; a cleared list starts anew.
        for (int64_t sequence = std::max(m_nextSequence, first); sequence < first + rows;
             ++sequence) {
            const TrafficRow &row = m_model->row(static_cast<int>(sequence - first));
            if (row.kind() != TrafficRow::Kind::Exchange)
                continue;
            const CommandedPath::Positions before = m_path.positions();
            const Outcome outcome
                = exchangeOutcome(row.bytes(), row.reply(), row.end(), row.memoryFull());
            if (m_path.take(row.bytes(), row.reply(), outcome))
                addStep(row.elapsedMs(), before);
        }
        m_nextSequence = std::max(m_nextSequence, first + rows);
    }
    if (!m_drawn && isVisible())
        redraw();
}

void PathPlot::addStep(int64_t elapsedMs, const CommandedPath::Positions &before)
{
    const double seconds = static_cast<double>(elapsedMs) / kMsPerSecond;
    for (std::size_t axis = 0; axis < CommandedPath::kAxes; ++axis) {
        QList<QPointF> &points = m_points[axis];
        if (points.size() + 2 > kMostPoints)
            points.remove(0, points.size() / 2);
        points.append(QPointF(seconds, static_cast<double>(before[axis])));
        points.append(QPointF(seconds, static_cast<double>(m_path.positions()[axis])));
    }
    m_drawn = false;
}

void PathPlot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void PathPlot::redraw()
{
    double lowest = 0;
    double highest = 0;
    double earliest = 0;
    double latest = 0;
    bool any = false;
    for (std::size_t axis = 0; axis < CommandedPath::kAxes; ++axis) {
        for (const QPointF &point : m_points[axis]) {
            earliest = any ? std::min(earliest, point.x()) : point.x();
            latest = any ? std::max(latest, point.x()) : point.x();
            lowest = std::min(lowest, point.y());
            highest = std::max(highest, point.y());
            any = true;
        }
        m_series[axis]->replace(m_points[axis]);
    }
    m_timeAxis->setRange(earliest, std::max(latest, earliest + kLeastTimeSpan));
    m_positionAxis->setRange(lowest, std::max(highest, lowest + kLeastPositionSpan));
    m_positionAxis->applyNiceNumbers();
    m_drawn = true;
}

} // namespace drova
