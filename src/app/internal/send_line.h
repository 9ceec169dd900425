// SPDX-License-Identifier: GPL-3.0-or-later
// The send line of "Verlauf": a frame typed by the operator, its terminator, and its history.
#pragma once

#include "commands.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace drova {

// A line to type a frame in, with CR or EOF chosen beside it. Enter or "Senden" asks for the
// frame to be sent; one with a character outside Latin-1 or more than 30 characters is refused
// with a message instead. Up and Down walk the frames sent before, which are kept across starts.
class SendLine : public QWidget
{
    Q_OBJECT

public:
    // The frames kept.
    static constexpr qsizetype kHistoryLength = 100;

    explicit SendLine(QWidget *parent = nullptr);

    QLineEdit &edit() { return *m_edit; }
    QComboBox &terminatorChoice() { return *m_terminator; }
    QPushButton &sendButton() { return *m_send; }
    // Why the last frame was refused, or what became of it; empty before.
    QString message() const;
    void showMessage(const QString &message);
    // The line takes the keyboard, its text selected.
    void focusLine();

    // The command the line holds, or nullopt with the reason in `why` (German).
    std::optional<Command> command(QString &why) const;

signals:
    // A frame the line accepted; it is in the history already.
    void sendRequested(const drova::Command &command);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void send();
    void walkHistory(int step);
    void remember(const Command &command);
    void loadHistory();
    void storeHistory() const;

    QLineEdit *m_edit;
    QComboBox *m_terminator;
    QPushButton *m_send;
    QLabel *m_message;
    // Oldest first; the history's place while walking it, size() when not.
    QList<Command> m_history;
    qsizetype m_place = 0;
    QString m_typed;
};

} // namespace drova
