#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QSizeGrip;

namespace drova {

// A row of fixed-width text panels along the bottom of a window, with a size grip at its end.
// Where the row is too narrow the last panels give way; a text too long for its panel ends in
// an ellipsis, and the panel's tooltip gives it whole.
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
    };

    explicit StatusBar(QWidget *parent = nullptr);

    void setPanels(const QList<Panel> &panels);
    int panelCount() const { return int(m_panels.size()); }
    QString panelText(int index) const;
    // Schedules a repaint; call repaint() to show the text while the event loop is blocked.
    void setPanelText(int index, const QString &text);
    // The text as the panel shows it: whole, or cut with an ellipsis.
    QString shownText(int index) const;
    QRect panelRect(int index) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<int> panelWidths() const;

    QList<Panel> m_panels;
    QSizeGrip *m_grip;
};

} // namespace drova
