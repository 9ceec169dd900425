// SPDX-License-Identifier: GPL-3.0-or-later
// The tab "Weg" of "Verlauf": the commanded X, Y and Z positions over time.
#pragma once

#include "commanded_path.h"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <array>
#include <cstdint>

class QChart;
class QLineSeries;
class QValueAxis;

namespace drova {

class TrafficModel;

// Plots where the vectors sent (relative and absolute), the reference runs, the resets and the
// position replies of a traffic list put the axes, over the list's time in seconds: a step at
// each command. It takes the rows as they come, the session's or an opened log's.
class PathPlot : public QWidget
{
    Q_OBJECT

public:
    // Points kept per axis; the oldest half goes when they are more.
    static constexpr qsizetype kMostPoints = 20000;

    explicit PathPlot(QWidget *parent = nullptr);

    // Follows `model` from its first row on, with the axes at 0.
    void follow(const TrafficModel &model);
    // Takes the rows added since the last look, and draws them when the tab is in sight.
    void refresh();
    QChart &chart() { return *m_chart; }
    // Per axis X, Y, Z: seconds and steps.
    const std::array<QList<QPointF>, CommandedPath::kAxes> &points() const { return m_points; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addStep(int64_t elapsedMs, const CommandedPath::Positions &before);
    void redraw();

    const TrafficModel *m_model = nullptr;
    int64_t m_nextSequence = 0;
    CommandedPath m_path;
    std::array<QList<QPointF>, CommandedPath::kAxes> m_points;
    bool m_drawn = true;
    QChart *m_chart;
    std::array<QLineSeries *, CommandedPath::kAxes> m_series{};
    QValueAxis *m_timeAxis;
    QValueAxis *m_positionAxis;
};

} // namespace drova
