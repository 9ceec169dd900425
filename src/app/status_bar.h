#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QSizeGrip;

namespace drova {

// A row of fixed-width text panels along the bottom of a window, with a size grip at its end.
// Panels that do not fit are cut off at the right edge.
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
    QRect panelRect(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<Panel> m_panels;
    QSizeGrip *m_grip;
};

} // namespace drova
