// SPDX-License-Identifier: GPL-3.0-or-later
// A frame without caption holding one radio button per item, spread evenly over its height and its
// columns.
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QRadioButton;

namespace drova {

// A frame without caption holding one radio button per item, spread evenly over its height and
// over `columns` columns. At most one item is selected; the index is -1 when none is.
class RadioGroup : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex)
    Q_PROPERTY(int columns READ columns WRITE setColumns)

public:
    explicit RadioGroup(QWidget *parent = nullptr);

    QStringList items() const;
    // Replaces the items; afterwards none is selected.
    void setItems(const QStringList &items);
    int itemIndex() const;
    // Selects without a signal: only the operator's choice is reported.
    void setItemIndex(int index);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    QAbstractButton *itemButton(int index) const;

signals:
    // The operator selected another item, by mouse or keyboard. Choosing the item that is
    // already selected emits nothing.
    void itemClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void arrangeItems();

    QButtonGroup *m_group;
    QList<QRadioButton *> m_buttons;
    int m_columns = 1;
    bool m_selecting = false;
};

} // namespace drova
