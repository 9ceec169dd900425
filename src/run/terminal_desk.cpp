// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's desk: prompts on stderr, answers read a line at a time on a thread of its own.
#include "terminal_desk.h"

#include <QSocketNotifier>
#include <QThread>

#include "terminal.h"

#include <ostream>
#include <variant>

namespace drova {

namespace {

// The longest line taken: a text answer, as the station view takes it.
constexpr qsizetype kMaxLineChars = 4096;
const QStringList kYes{
    QStringLiteral("y"), QStringLiteral("yes"), QStringLiteral("j"), QStringLiteral("ja")};
const QStringList kNo{QStringLiteral("n"), QStringLiteral("no"), QStringLiteral("nein")};

// Text from a script as one line on a terminal: no line break, and no control character that
// the terminal would take as a command.
QString terminalText(const QString &text)
{
    QString line = text.simplified();
    for (QChar &c : line) {
        if (c.unicode() < u' ' || c.unicode() == 0x7F
            || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = u'?';
    }
    return line;
}

QString howToAnswer(const Prompt &prompt)
{
    switch (prompt.input) {
    case Prompt::Input::Confirm:
        return QStringLiteral("[y/n]");
    case Prompt::Input::Text:
        return QStringLiteral("[a line of text]");
    case Prompt::Input::Choice:
        break;
    }
    QStringList choices;
    for (qsizetype i = 0; i < prompt.choices.size(); ++i)
        choices << QStringLiteral("%1 %2").arg(i + 1).arg(terminalText(prompt.choices.at(i)));
    return u'[' + choices.join(QStringLiteral(", ")) + u']';
}

// The answer that `line` gives to `prompt`, or what to type instead.
std::variant<QJsonValue, QString> readAnswer(const Prompt &prompt, const QString &line)
{
    const QString word = line.trimmed();
    switch (prompt.input) {
    case Prompt::Input::Confirm:
        if (kYes.contains(word, Qt::CaseInsensitive))
            return QJsonValue(true);
        if (kNo.contains(word, Qt::CaseInsensitive))
            return QJsonValue(false);
        return QStringLiteral("answer y or n");
    case Prompt::Input::Text:
        return QJsonValue(line);
    case Prompt::Input::Choice:
        break;
    }
    bool isNumber = false;
    const int number = word.toInt(&isNumber);
    if (isNumber && number >= 1 && number <= prompt.choices.size())
        return QJsonValue(prompt.choices.at(number - 1));
    if (prompt.choices.contains(word))
        return QJsonValue(word);
    return QStringLiteral("answer a number from 1 to %1, or a choice as it is written")
        .arg(prompt.choices.size());
}

} // namespace

// Reads the input on the desk's thread as it comes, and hands on each line.
class TerminalDesk::Reader final : public QObject
{
public:
    Reader(TerminalDesk &desk, int input)
        : m_desk(desk)
        , m_lines(input, kMaxLineChars)
    {}

    void start()
    {
        m_notifier = new QSocketNotifier(m_lines.descriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { read(); });
    }

private:
    void read()
    {
        bool ended = false;
        const QList<QByteArray> lines = m_lines.read(ended);
        const Clock::time_point readAt = Clock::now();
        for (const QByteArray &line : lines)
            m_desk.takeLine(QString::fromUtf8(line), readAt);
        if (ended) {
            // Ctrl+D, a hang-up, a read error: no answer comes any more.
            m_notifier->setEnabled(false);
            m_desk.inputEnded();
        }
    }

    TerminalDesk &m_desk;
    TypedLines m_lines;
    QSocketNotifier *m_notifier = nullptr;
};

TerminalDesk::TerminalDesk(int input, std::ostream &output)
    : m_input(input)
    , m_output(output)
{}

TerminalDesk::~TerminalDesk()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_reader, [this] { delete m_reader; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

bool TerminalDesk::canAnswer() const
{
    const std::lock_guard lock(m_mutex);
    return !m_ended;
}

int TerminalDesk::ask(const Prompt &prompt, std::function<void(const QJsonValue &answer)> answered)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_ended) {
            answered(QJsonValue(QJsonValue::Undefined));
            return ++m_lastId;
        }
    }
    // The reader starts with the first prompt, of whichever unit asks first.
    std::call_once(m_started, [this] {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("terminal desk"));
        m_reader = new Reader(*this, m_input);
        m_reader->moveToThread(m_thread.get());
        m_thread->start();
        QMetaObject::invokeMethod(
            m_reader, [this] { m_reader->start(); }, Qt::BlockingQueuedConnection);
    });
    const std::lock_guard lock(m_mutex);
    const int id = ++m_lastId;
    m_open.append({id, prompt, std::move(answered)});
    if (m_open.size() == 1)
        showFirst();
    return id;
}

void TerminalDesk::withdraw(int id)
{
    const std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_open.size(); ++i) {
        if (m_open.at(i).id != id)
            continue;
        const Open withdrawn = m_open.takeAt(i);
        if (i == 0) {
            say(withdrawn.prompt,
                QStringLiteral("no answer needed any more: ")
                    + terminalText(withdrawn.prompt.text));
            if (!m_open.isEmpty())
                showFirst();
        }
        return;
    }
}

void TerminalDesk::takeLine(const QString &line, Clock::time_point readAt)
{
    const std::lock_guard lock(m_mutex);
    // Typed before the prompt was shown: no answer to it.
    if (m_open.isEmpty() || readAt < m_shownAt)
        return;
    const auto answer = readAnswer(m_open.first().prompt, line);
    if (const auto *hint = std::get_if<QString>(&answer)) {
        say(m_open.first().prompt, *hint + u' ' + howToAnswer(m_open.first().prompt));
        return;
    }
    const Open answered = m_open.takeFirst();
    answered.answered(std::get<QJsonValue>(answer));
    if (!m_open.isEmpty())
        showFirst();
}

void TerminalDesk::inputEnded()
{
    const std::lock_guard lock(m_mutex);
    m_ended = true;
    for (const Open &open : std::as_const(m_open))
        open.answered(QJsonValue(QJsonValue::Undefined));
    m_open.clear();
}

void TerminalDesk::showFirst()
{
    // What was typed before the prompt was shown is no answer to it: dropped, and a line that
    // the reader took before now is not taken.
    dropTypedInput(m_input);
    m_shownAt = Clock::now();
    const Prompt &prompt = m_open.first().prompt;
    say(prompt, terminalText(prompt.text) + u' ' + howToAnswer(prompt));
}

void TerminalDesk::say(const Prompt &prompt, const QString &text)
{
    // One write, so that another unit's line on stderr does not come between its parts.
    m_output << (u'[' + prompt.port + QStringLiteral("] ") + text + u'\n').toStdString()
             << std::flush;
}

} // namespace drova
