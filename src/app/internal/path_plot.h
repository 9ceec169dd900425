// SPDX-License-Identifier: GPL-3.0-or-later
// The tab "Weg" of "Verlauf": the commanded X, Y and Z positions over time.
#pragma once

#include "commanded_path.h"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>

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
    // Steps kept; the oldest half goes when they are more.
    static constexpr std::size_t kMostSteps = 10000;

    explicit PathPlot(QWidget *parent = nullptr);

    // Follows `model` from its first row on, with the axes at 0.
    void follow(const TrafficModel &model);
    // Takes the rows added since the last look, and draws them when the tab is in sight.
    void refresh();
    // Per axis X, Y, Z: seconds and positions, two points a step (before it and after it).
    std::array<QList<QPointF>, CommandedPath::kAxes> points() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addStep(int64_t elapsedMs);
    // The chart and its view, made when the tab is first in sight: most sessions never look.
    void makeChart();
    void redraw();

    const TrafficModel *m_model = nullptr;
    int64_t m_nextSequence = 0;
    CommandedPath m_path;
    // The steps as the list's time in seconds and the positions after them; the points are made
    // of them only when drawn, a third of their size while the tab is out of sight.
    struct Step
    {
        double seconds;
        CommandedPath::Positions after;
    };
    std::deque<Step> m_steps;
    // Where the first step kept started.
    CommandedPath::Positions m_firstBefore{};
    bool m_drawn = false;
    QChart *m_chart = nullptr;
    std::array<QLineSeries *, CommandedPath::kAxes> m_series{};
    QValueAxis *m_timeAxis = nullptr;
    QValueAxis *m_positionAxis = nullptr;
};

} // namespace drova
