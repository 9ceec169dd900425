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
{
    setObjectName(QStringLiteral("PathPlot"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
}

void PathPlot::makeChart()
{
    m_chart = new QChart;
    m_timeAxis = new QValueAxis;
    m_positionAxis = new QValueAxis;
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
    layout()->addWidget(view);
}

void PathPlot::follow(const TrafficModel &model)
{
    m_model = &model;
    m_nextSequence = model.rowCount() > 0 ? model.sequenceNumber(0) : 0;
    m_path.clear();
    m_steps.clear();
    m_firstBefore = {};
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
            if (m_path.take(row.bytes(), row.reply(), row.outcome()))
                addStep(row.elapsedMs());
        }
        m_nextSequence = std::max(m_nextSequence, first + rows);
    }
    if (!m_drawn && isVisible())
        redraw();
}

void PathPlot::addStep(int64_t elapsedMs)
{
    if (m_steps.size() + 1 > kMostSteps) {
        const auto dropped = static_cast<std::ptrdiff_t>(m_steps.size() / 2);
        m_firstBefore = m_steps[static_cast<std::size_t>(dropped - 1)].after;
        m_steps.erase(m_steps.begin(), m_steps.begin() + dropped);
    }
    m_steps.push_back({static_cast<double>(elapsedMs) / kMsPerSecond, m_path.positions()});
    m_drawn = false;
}

std::array<QList<QPointF>, CommandedPath::kAxes> PathPlot::points() const
{
    std::array<QList<QPointF>, CommandedPath::kAxes> points;
    for (std::size_t axis = 0; axis < CommandedPath::kAxes; ++axis) {
        QList<QPointF> &line = points[axis];
        line.reserve(static_cast<qsizetype>(m_steps.size() * 2));
        auto before = static_cast<double>(m_firstBefore[axis]);
        for (const Step &step : m_steps) {
            const auto after = static_cast<double>(step.after[axis]);
            line.append(QPointF(step.seconds, before));
            line.append(QPointF(step.seconds, after));
            before = after;
        }
    }
    return points;
}

void PathPlot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void PathPlot::redraw()
{
    if (!m_chart)
        makeChart();
    double lowest = 0;
    double highest = 0;
    double earliest = 0;
    double latest = 0;
    bool any = false;
    const std::array<QList<QPointF>, CommandedPath::kAxes> lines = points();
    for (std::size_t axis = 0; axis < CommandedPath::kAxes; ++axis) {
        for (const QPointF &point : lines[axis]) {
            earliest = any ? std::min(earliest, point.x()) : point.x();
            latest = any ? std::max(latest, point.x()) : point.x();
            lowest = std::min(lowest, point.y());
            highest = std::max(highest, point.y());
            any = true;
        }
        m_series[axis]->replace(lines[axis]);
    }
    m_timeAxis->setRange(earliest, std::max(latest, earliest + kLeastTimeSpan));
    m_positionAxis->setRange(lowest, std::max(highest, lowest + kLeastPositionSpan));
    m_positionAxis->applyNiceNumbers();
    m_drawn = true;
}

} // namespace drova
