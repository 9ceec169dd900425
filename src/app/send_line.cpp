// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a typed frame, keeps its history in the settings, and hands it on to be sent.
#include "send_line.h"

#include "console_settings.h"
#include "console_state.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace drova {

namespace {

const char *const kHistoryKey = "Verlauf/gesendet";
const char *const kTextKey = "text";
const char *const kTerminatorKey = "ende";
constexpr char16_t kLastLatin1 = 0xFF;

// A character of a frame: Latin-1 without the zero byte, which ends a text on the line.
bool isFrameCharacter(QChar c)
{
    return c.unicode() != 0 && c.unicode() <= kLastLatin1;
}

QString terminatorName(Terminator terminator)
{
    return QLatin1String(echoLabel(terminator).data(), qsizetype(echoLabel(terminator).size()));
}

} // namespace

SendLine::SendLine(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit)
    , m_terminator(new QComboBox)
    , m_send(new QPushButton(QStringLiteral("Senden")))
    , m_message(new QLabel)
{
    setObjectName(QStringLiteral("SendLine"));
    m_edit->setObjectName(QStringLiteral("SendLineEdit"));
    m_edit->setPlaceholderText(QStringLiteral("Befehl eingeben (Strg+L)"));
    m_edit->setToolTip(QStringLiteral("Ein Befehl von höchstens %1 Zeichen (Latin-1); "
                                      "↑ und ↓ holen die gesendeten zurück")
                           .arg(kMaxCommandChars));
    m_edit->installEventFilter(this);
    for (const Terminator terminator : {Terminator::Cr, Terminator::Eof})
        m_terminator->addItem(terminatorName(terminator), QVariant::fromValue(int(terminator)));
    m_terminator->setToolTip(QStringLiteral("Endezeichen: CR (0x0D) oder EOF (0x01)"));
    m_send->setAutoDefault(false);
    m_message->setObjectName(QStringLiteral("SendLineMessage"));
    m_message->setTextFormat(Qt::PlainText);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins({});
    layout->addWidget(new QLabel(QStringLiteral("Senden:")));
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_terminator);
    layout->addWidget(m_send);
    layout->addWidget(m_message, 1);
    connect(m_edit, &QLineEdit::returnPressed, this, &SendLine::send);
    connect(m_send, &QPushButton::clicked, this, &SendLine::send);
    loadHistory();
}

QString SendLine::message() const
{
    return m_message->text();
}

void SendLine::showMessage(const QString &message)
{
    m_message->setText(message);
}

void SendLine::focusLine()
{
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

std::optional<Command> SendLine::command(QString &why) const
{
    const QString text = m_edit->text();
    if (text.size() > qsizetype(kMaxCommandChars)) {
        why = QStringLiteral("Nicht gesendet: %1 Zeichen, höchstens %2")
                  .arg(text.size())
                  .arg(kMaxCommandChars);
        return std::nullopt;
    }
    for (const QChar c : text) {
        if (!isFrameCharacter(c)) {
            why = QStringLiteral("Nicht gesendet: „%1“ (U+%2) ist kein Zeichen aus Latin-1")
                      .arg(c)
                      .arg(c.unicode(), 4, 16, QLatin1Char('0'));
            return std::nullopt;
        }
    }
    const auto terminator = static_cast<Terminator>(m_terminator->currentData().toInt());
    return Command{text.toLatin1().toStdString(), terminator};
}

void SendLine::send()
{
    if (m_edit->text().isEmpty())
        return;
    QString why;
    const std::optional<Command> checked = command(why);
    if (!checked) {
        showMessage(why);
        return;
    }
    remember(*checked);
    emit sendRequested(*checked);
}

void SendLine::remember(const Command &command)
{
    m_history.removeAll(command);
    m_history.append(command);
    if (m_history.size() > kHistoryLength)
        m_history.remove(0, m_history.size() - kHistoryLength);
    m_place = m_history.size();
    storeHistory();
}

bool SendLine::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            walkHistory(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Past the newest frame the line shows what was typed before the walk began.
void SendLine::walkHistory(int step)
{
    if (m_place == m_history.size())
        m_typed = m_edit->text();
    const qsizetype place = std::clamp<qsizetype>(m_place + step, 0, m_history.size());
    if (place == m_place)
        return;
    m_place = place;
    if (m_place == m_history.size()) {
        m_edit->setText(m_typed);
        return;
    }
    const Command &command = m_history[m_place];
    m_edit->setText(QString::fromLatin1(command.text.data(), qsizetype(command.text.size())));
    m_terminator->setCurrentIndex(m_terminator->findData(int(command.terminator)));
}

void SendLine::loadHistory()
{
    QSettings stored = consoleSettings();
    const int count = stored.beginReadArray(QLatin1String(kHistoryKey));
    for (int i = 0; i < count; ++i) {
        stored.setArrayIndex(i);
        const QString text = stored.value(QLatin1String(kTextKey)).toString();
        const bool eof = stored.value(QLatin1String(kTerminatorKey)).toString()
                         == terminatorName(Terminator::Eof);
        // A history edited by hand keeps only what the line would send.
        if (text.size() <= qsizetype(kMaxCommandChars)
            && std::all_of(text.begin(), text.end(), isFrameCharacter)) {
            m_history.append(
                {text.toLatin1().toStdString(), eof ? Terminator::Eof : Terminator::Cr});
        }
    }
    stored.endArray();
    if (m_history.size() > kHistoryLength)
        m_history.remove(0, m_history.size() - kHistoryLength);
    m_place = m_history.size();
}

void SendLine::storeHistory() const
{
    QSettings stored = consoleSettings();
    stored.remove(QLatin1String(kHistoryKey));
    stored.beginWriteArray(QLatin1String(kHistoryKey), int(m_history.size()));
    for (int i = 0; i < m_history.size(); ++i) {
        stored.setArrayIndex(i);
        const Command &command = m_history[i];
        stored.setValue(QLatin1String(kTextKey),
                        QString::fromLatin1(command.text.data(), qsizetype(command.text.size())));
        stored.setValue(QLatin1String(kTerminatorKey), terminatorName(command.terminator));
    }
    stored.endArray();
}

} // namespace drova
