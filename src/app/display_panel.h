#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace drova {

// A panel that shows a caption centred on a coloured face, framed by up to two bevels (the
// outer one at its edge, the inner one just inside). It may hold other controls.
class DisplayPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(BevelCut bevelOuter READ bevelOuter WRITE setBevelOuter)
    Q_PROPERTY(BevelCut bevelInner READ bevelInner WRITE setBevelInner)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)

public:
    enum BevelCut { BevelNone, BevelLowered, BevelRaised };
    Q_ENUM(BevelCut)

    explicit DisplayPanel(QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    BevelCut bevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(BevelCut cut);
    BevelCut bevelInner() const { return m_bevelInner; }
    void setBevelInner(BevelCut cut);
    // An invalid colour stands for the window's own (face, or text for the font).
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    BevelCut m_bevelOuter = BevelNone;
    BevelCut m_bevelInner = BevelNone;
    QColor m_color;
    QColor m_fontColor;
};

} // namespace drova
