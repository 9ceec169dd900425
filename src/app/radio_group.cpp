// SPDX-License-Identifier: GPL-3.0-or-later
// A frame without caption holding one radio button per item, spread evenly over its height and its
// columns.
#include "radio_group.h"

#include <QButtonGroup>
#include <QEvent>
#include <QPainter>
#include <QRadioButton>

namespace drova {

namespace {

// The classic group box layout: the frame's top line runs through the middle of a caption
// line (empty here), and the items share the room below that line.
constexpr int kItemsLeft = 8;
constexpr int kHorizontalMargins = 10;
constexpr int kBottomMargin = 5;
constexpr int kGapBelowCaption = 1;

} // namespace

RadioGroup::RadioGroup(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && !m_selecting)
            emit itemClicked(id);
    });
}

QStringList RadioGroup::items() const
{
    QStringList texts;
    for (const QRadioButton *button : m_buttons)
        texts.append(button->text());
    return texts;
}

void RadioGroup::setItems(const QStringList &items)
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (const QString &text : items) {
        auto *button = new QRadioButton(text, this);
        m_group->addButton(button, int(m_buttons.size()));
        m_buttons.append(button);
        button->show();
    }
    arrangeItems();
}

int RadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    m_selecting = true;
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons[index]->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // An exclusive group refuses to uncheck its last checked button.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    m_selecting = false;
}

void RadioGroup::setColumns(int columns)
{
    m_columns = qMax(1, columns);
    arrangeItems();
}

QAbstractButton *RadioGroup::itemButton(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void RadioGroup::arrangeItems()
{
    if (m_buttons.isEmpty())
        return;
    const int count = int(m_buttons.size());
    const int textHeight = fontMetrics().height();
    const int perColumn = (count + m_columns - 1) / m_columns;
    const int itemWidth = (width() - kHorizontalMargins) / m_columns;
    const int room = height() - textHeight - kBottomMargin;
    const int itemHeight = room / perColumn;
    const int top = textHeight + kGapBelowCaption + (room % perColumn) / 2;
    for (int i = 0; i < count; ++i) {
        m_buttons[i]->setGeometry(kItemsLeft + (i / perColumn) * itemWidth,
                                  top + (i % perColumn) * itemHeight,
                                  itemWidth,
                                  itemHeight);
    }
}

void RadioGroup::paintEvent(QPaintEvent *)
{
    // An etched frame: a light line, and a dark one a pixel up and left of it.
    QPainter painter(this);
    const int top = fontMetrics().height() / 2 - 1;
    const QRect frame(0, top, width() - 1, height() - top - 1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, 0, 0));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

void RadioGroup::resizeEvent(QResizeEvent *)
{
    arrangeItems();
}

void RadioGroup::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        arrangeItems();
    QWidget::changeEvent(event);
}

} // namespace drova
