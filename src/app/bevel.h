#pragma once

#include <QWidget>

namespace drova {

// A lowered box frame around a group of controls. It only draws: clicks go to what lies below.
class Bevel : public QWidget
{
    Q_OBJECT

public:
    explicit Bevel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace drova
