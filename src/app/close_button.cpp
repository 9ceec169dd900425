/*
 * Takes the close icon from the widget's current style; a click closes whatever window() returns.
 */
#include "close_button.h"

#include <QStyle>

namespace drova {

CloseButton::CloseButton(QWidget *parent)
    : QPushButton(parent)
{
    setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton, nullptr, this));
    connect(this, &QPushButton::clicked, this, [this] { window()->close(); });
}

} // namespace drova
