// SPDX-License-Identifier: GPL-3.0-or-later
// A row of fixed-width text panels along the bottom of a window, with a size grip at its end.
#include "status_bar.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QToolTip>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

namespace drova {

namespace {

constexpr int kTopBorder = 2;
constexpr int kPanelGap = 2;
constexpr int kBevelWidth = 1;
constexpr int kTextPadding = 2;
constexpr int kTextInset = kBevelWidth + kTextPadding;
// A panel that gives way keeps at least the width of the narrowest designed panel.
constexpr int kMinPanelWidth = 50;

} // namespace

StatusBar::StatusBar(QWidget *parent)
    : QWidget(parent)
    , m_grip(new QSizeGrip(this))
{}

void StatusBar::setPanels(const QList<Panel> &panels)
{
    m_panels = panels;
    m_widthsRoom = -1;
    update();
}

QString StatusBar::panelText(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index].text : QString();
}

void StatusBar::setPanelText(int index, const QString &text)
{
    if (index < 0 || index >= m_panels.size() || m_panels[index].text == text)
        return;
    m_panels[index].text = text;
    const QRect area = panelRect(index);
    m_changed += area;
    update(area);
}

void StatusBar::repaintChanged()
{
    if (!m_changed.isEmpty())
        repaint(m_changed);
}

QString StatusBar::shownText(int index) const
{
    return fontMetrics().elidedText(panelText(index),
                                    Qt::ElideRight,
                                    panelRect(index).width() - 2 * kTextInset,
                                    Qt::TextSingleLine);
}

int StatusBar::widthFor(const QStringList &texts) const
{
    // Fractions of a pixel count: a text drawn in exactly its rounded width may be cut.
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const QString &text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return int(std::ceil(widest)) + 2 * kTextInset + kPanelGap;
}

// The designed widths, raised to what a panel must always show, where they fit beside the size
// grip. Otherwise the last panels give way, the last one first, so that every panel stays in
// view; where width is left over, it goes to the panels that show longer texts with it, in order.
const QList<int> &StatusBar::panelWidths() const
{
    const int room = width() - (m_grip->isVisibleTo(this) ? m_grip->width() : 0);
    if (room != m_widthsRoom) {
        m_widths = measureWidths(room);
        m_widthsRoom = room;
    }
    return m_widths;
}

void StatusBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_widthsRoom = -1;
    QWidget::changeEvent(event);
}

QList<int> StatusBar::measureWidths(int room) const
{
    QList<int> widths;
    QList<int> floors;
    int total = 0;
    for (const Panel &panel : m_panels) {
        const int floor = panel.alwaysWhole.isEmpty() ? std::min(panel.width, kMinPanelWidth)
                                                      : widthFor(panel.alwaysWhole);
        floors.append(floor);
        widths.append(std::max(panel.width, floor));
        total += widths.last();
    }
    int excess = total - room;
    for (qsizetype i = widths.size() - 1; i >= 0 && excess > 0; --i) {
        const int give = std::clamp(widths[i] - std::max(floors[i], kMinPanelWidth), 0, excess);
        widths[i] -= give;
        excess -= give;
    }
    for (qsizetype i = 0; i < widths.size() && excess < 0; ++i) {
        if (m_panels[i].wholeWhenRoom.isEmpty())
            continue;
        const int grow = std::clamp(widthFor(m_panels[i].wholeWhenRoom) - widths[i], 0, -excess);
        widths[i] += grow;
        excess += grow;
    }
    return widths;
}

QRect StatusBar::panelRect(int index) const
{
    if (index < 0 || index >= m_panels.size())
        return {};
    const QList<int> &widths = panelWidths();
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += widths[i];
    return QRect(left, kTopBorder, widths[index] - kPanelGap, height() - kTopBorder);
}

bool StatusBar::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The full text of the panel under the mouse, also where the panel shows it cut.
    const auto *help = static_cast<QHelpEvent *>(event);
    for (int i = 0; i < m_panels.size(); ++i) {
        const QRect area = panelRect(i);
        if (area.contains(help->pos()) && !m_panels[i].text.isEmpty()) {
            QToolTip::showText(help->globalPos(), m_panels[i].text, this, area);
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void StatusBar::paintEvent(QPaintEvent *event)
{
    m_changed -= event->region();
    QPainter painter(this);
    for (int i = 0; i < m_panels.size(); ++i) {
        const Panel &panel = m_panels[i];
        const QRect area = panelRect(i);
        // The exchange repaints the bar after every command: only what changed is laid out.
        if (!event->region().intersects(area))
            continue;
        if (panel.bevel == PanelBevel::Lowered)
            qDrawShadePanel(&painter, area, palette(), true, kBevelWidth);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area.adjusted(kTextInset, kBevelWidth, -kTextInset, -kBevelWidth),
                         int(panel.alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                         shownText(i));
    }
}

void StatusBar::resizeEvent(QResizeEvent *)
{
    const QSize grip = m_grip->sizeHint();
    m_grip->setGeometry(
        width() - grip.width(), height() - grip.height(), grip.width(), grip.height());
}

} // namespace drova
