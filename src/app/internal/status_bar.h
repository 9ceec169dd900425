// SPDX-License-Identifier: GPL-3.0-or-later
// A row of fixed-width text panels along the bottom of a window, with a size grip at its end.
#pragma once

#include <QList>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QWidget>

class QSizeGrip;

namespace drova {

// A row of fixed-width text panels along the bottom of a window, with a size grip at its end.
// A panel is as wide as designed, and never narrower than the texts it must always show whole.
// Where the row is too narrow the last panels give way, down to those texts; where it has width
// to spare, panels grow to show their longer texts whole. A text too long for its panel ends in
// an ellipsis, and the panel's tooltip gives it whole. The widths follow the row's width only,
// not the texts shown, so that no panel moves while the console writes.
class StatusBar : public QWidget
{
    Q_OBJECT

public:
    enum class PanelBevel { None, Lowered };

    struct Panel
    {
        int width;
        Qt::Alignment alignment;
        PanelBevel bevel;
        QString text;
        // The panel shows the widest of these whole at any width of the row.
        QStringList alwaysWhole = {};
        // ... and the widest of these where the row has the width to spare.
        QStringList wholeWhenRoom = {};
    };

    explicit StatusBar(QWidget *parent = nullptr);

    void setPanels(const QList<Panel> &panels);
    int panelCount() const { return int(m_panels.size()); }
    QString panelText(int index) const;
    // Schedules a repaint; call repaintChanged() to show the text while the event loop is
    // blocked.
    void setPanelText(int index, const QString &text);
    // Paints the panels whose texts changed since they were painted last, at once.
    void repaintChanged();
    // The text as the panel shows it: whole, or cut with an ellipsis.
    QString shownText(int index) const;
    QRect panelRect(int index) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

protected:
    void changeEvent(QEvent *event) override;

private:
    // Measured once for each width of the row, as the panels are drawn many times a second.
    const QList<int> &panelWidths() const;
    QList<int> measureWidths(int room) const;
    // The panel's width that shows the widest of `texts` whole.
    int widthFor(const QStringList &texts) const;

    QList<Panel> m_panels;
    QSizeGrip *m_grip;
    // Where texts changed that have not been painted yet.
    QRegion m_changed;
    mutable QList<int> m_widths;
    // The room that m_widths were measured for; -1 when they are to be measured again.
    mutable int m_widthsRoom = -1;
};

} // namespace drova
