#pragma once

#include <QPushButton>

namespace drova {

// A push button of the close kind: the platform's close symbol beside the caption, and a press
// closes the window that holds it, the same way as the window's close box.
class CloseButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CloseButton(QWidget *parent = nullptr);
};

} // namespace drova
