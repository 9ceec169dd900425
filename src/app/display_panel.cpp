/*
 * Paints the panel's face in its set colour, or the palette's window colour when none is valid,
 * then the outer and inner bevels, then the caption centred in the area the bevels leave. Each
 * setter only stores its value and schedules a repaint, so setters may be called in any order.
 */
#include "display_panel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace drova {

namespace {

constexpr int kBevelWidth = 1;

// Draws one bevel along the inside of `area` and shrinks `area` by it.
void drawBevel(QPainter &painter, QRect &area, DisplayPanel::BevelCut cut, const QPalette &palette)
{
    if (cut == DisplayPanel::BevelNone)
        return;
    qDrawShadePanel(&painter, area, palette, cut == DisplayPanel::BevelLowered, kBevelWidth);
    // The area shrinks by one pixel per side, so the inner bevel sits inside the outer one. For
    // example, a 100x40 panel with both bevels leaves 96x36 for the caption.
    area.adjust(kBevelWidth, kBevelWidth, -kBevelWidth, -kBevelWidth);
}

} // namespace

DisplayPanel::DisplayPanel(QWidget *parent)
    : QWidget(parent)
{}

void DisplayPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void DisplayPanel::setBevelOuter(BevelCut cut)
{
    m_bevelOuter = cut;
    update();
}

void DisplayPanel::setBevelInner(BevelCut cut)
{
    m_bevelInner = cut;
    update();
}

void DisplayPanel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void DisplayPanel::setFontColor(const QColor &color)
{
    m_fontColor = color;
    update();
}

void DisplayPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect area = rect();
    painter.fillRect(area, m_color.isValid() ? m_color : palette().color(QPalette::Window));
    drawBevel(painter, area, m_bevelOuter, palette());
    drawBevel(painter, area, m_bevelInner, palette());
    // An empty caption leaves only the face and the bevels.
    if (m_caption.isEmpty())
        return;
    painter.setPen(m_fontColor.isValid() ? m_fontColor : palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}

} // namespace drova
