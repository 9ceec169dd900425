/*
 * Draws a sunken shaded panel one pixel wide over the widget's whole rectangle, in the widget's
 * palette colours.
 */
#include "bevel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace drova {

namespace {
constexpr int kLineWidth = 1;
}

Bevel::Bevel(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Bevel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    qDrawShadePanel(&painter, rect(), palette(), true, kLineWidth);
}

} // namespace drova
