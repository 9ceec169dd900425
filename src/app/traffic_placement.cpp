// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of where "Verlauf" opens, on rectangles alone, so that they can be tried for every
// screen.
#include "traffic_placement.h"

#include <algorithm>
#include <array>
#include <optional>

namespace drova {

namespace {

// Between the main window (or its controls) and "Verlauf" beside it.
constexpr int kGap = 8;

bool fits(const QRect &area, const QSize &size)
{
    return area.isValid() && area.width() >= size.width() && area.height() >= size.height();
}

qint64 areaOf(const QRect &area)
{
    return area.isValid() ? qint64{area.width()} * area.height() : 0;
}

// The largest of the client areas that takes `size`.
template<std::size_t count>
std::optional<QRect> largestFitting(const std::array<QRect, count> &areas, const QSize &size)
{
    std::optional<QRect> best;
    for (const QRect &area : areas) {
        if (fits(area, size) && (!best || areaOf(area) > areaOf(*best)))
            best = area;
    }
    return best;
}

// The bottom that the window may reach: above the main window's status bar where that lies
// across the screen's height.
int bottomAboveStatusBar(const TrafficPlacement &p)
{
    if (!p.statusBar.isValid() || p.statusBar.top() <= p.controls.top())
        return p.screen.bottom();
    return std::min(p.screen.bottom(), p.statusBar.top() - 1 - kGap);
}

} // namespace

QRect trafficGeometry(const TrafficPlacement &p)
{
    const QRect &s = p.screen;
    const QRect &main = p.mainWindow;
    const std::array outside{
        QRect(QPoint(main.right() + 1 + kGap, s.top()), s.bottomRight()),
        QRect(QPoint(s.left(), main.bottom() + 1 + kGap), s.bottomRight()),
        QRect(s.topLeft(), QPoint(main.left() - 1 - kGap, s.bottom())),
        QRect(s.topLeft(), QPoint(s.right(), main.top() - 1 - kGap)),
    };
    std::array<QRect, outside.size()> outsideClients;
    std::transform(outside.begin(), outside.end(), outsideClients.begin(), [&p](const QRect &r) {
        return r.marginsRemoved(p.frame);
    });
    if (const auto area = largestFitting(outsideClients, p.wanted))
        return *area;
    if (const auto area = largestFitting(outsideClients, p.minimum))
        return *area;

    // Inside the main window it takes a part as tall as wanted, perhaps narrower: the statistics
    // may scroll sideways there, but the list and the chart keep their heights.
    const int bottom = bottomAboveStatusBar(p);
    const std::array inside{
        QRect(QPoint(p.controls.right() + 1 + kGap, s.top()), QPoint(s.right(), bottom))
            .marginsRemoved(p.frame),
        QRect(QPoint(s.left(), p.controls.bottom() + 1 + kGap), QPoint(s.right(), bottom))
            .marginsRemoved(p.frame),
    };
    if (const auto area = largestFitting(inside, QSize(p.minimum.width(), p.wanted.height())))
        return *area;

    // Over the main window's lower right, as large as wanted where the screen allows.
    const QRect room
        = QRect(QPoint(s.left(), s.top()), QPoint(s.right(), bottom)).marginsRemoved(p.frame);
    const QSize size = p.wanted.boundedTo(room.size()).expandedTo(p.minimum).boundedTo(room.size());
    return QRect(QPoint(room.right() - size.width() + 1, room.bottom() - size.height() + 1), size);
}

} // namespace drova
