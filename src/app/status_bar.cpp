#include "status_bar.h"

#include <QPainter>
#include <QSizeGrip>
#include <qdrawutil.h>

namespace drova {

namespace {

constexpr int kTopBorder = 2;
constexpr int kPanelGap = 2;
constexpr int kBevelWidth = 1;
constexpr int kTextPadding = 2;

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

QRect StatusBar::panelRect(int index) const
{
    int left = 0;
    for (int i = 0; i < index && i < m_panels.size(); ++i)
        left += m_panels[i].width;
    const int width = index >= 0 && index < m_panels.size() ? m_panels[index].width : 0;
    return QRect(left, kTopBorder, width - kPanelGap, height() - kTopBorder);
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
        const int inset = kBevelWidth + kTextPadding;
        painter.drawText(area.adjusted(inset, kBevelWidth, -inset, -kBevelWidth),
                         int(panel.alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                         panel.text);
    }
}

void StatusBar::resizeEvent(QResizeEvent *)
{
    const QSize grip = m_grip->sizeHint();
    m_grip->setGeometry(
        width() - grip.width(), height() - grip.height(), grip.width(), grip.height());
}

} // namespace drova
