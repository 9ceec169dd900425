#include "status_bar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QToolTip>
#include <qdrawutil.h>

#include <algorithm>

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
    update(panelRect(index));
}

QString StatusBar::shownText(int index) const
{
    return fontMetrics().elidedText(panelText(index),
                                    Qt::ElideRight,
                                    panelRect(index).width() - 2 * kTextInset,
                                    Qt::TextSingleLine);
}

// The designed widths where they fit beside the size grip; otherwise the last panels give way,
// the last one first, so that every panel stays in view.
QList<int> StatusBar::panelWidths() const
{
    QList<int> widths;
    int total = 0;
    for (const Panel &panel : m_panels) {
        widths.append(panel.width);
        total += panel.width;
    }
    const int room = width() - (m_grip->isVisibleTo(this) ? m_grip->width() : 0);
    int excess = total - room;
    for (qsizetype i = widths.size() - 1; i >= 0 && excess > 0; --i) {
        const int give = std::clamp(widths[i] - kMinPanelWidth, 0, excess);
        widths[i] -= give;
        excess -= give;
    }
    return widths;
}

QRect StatusBar::panelRect(int index) const
{
    if (index < 0 || index >= m_panels.size())
        return {};
    const QList<int> widths = panelWidths();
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

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < m_panels.size(); ++i) {
        const Panel &panel = m_panels[i];
        const QRect area = panelRect(i);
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
