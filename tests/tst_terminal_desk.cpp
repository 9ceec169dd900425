// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's desk on a pseudo-terminal, as a person types at it: the units' prompts one at a
// time after their ports, a wrong answer refused, nothing typed before a prompt taken for its
// answer, and no answer once the input ended.
#include "terminal_desk.h"
#include "typing_terminal.h"

#include <QJsonValue>
#include <QTest>

#include <mutex>
#include <sstream>

using namespace drova;
using namespace drova::test;

namespace {

constexpr int kWaitMs = 5000;

// Text that several threads write, read whole.
class LockedText final : public std::stringbuf
{
public:
    std::string text()
    {
        const std::lock_guard lock(m_mutex);
        return str();
    }

protected:
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        const std::lock_guard lock(m_mutex);
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override
    {
        const std::lock_guard lock(m_mutex);
        return std::stringbuf::overflow(c);
    }

private:
    // xsputn() may call overflow().
    std::recursive_mutex m_mutex;
};

// Answers from the terminal's desk, as they came.
struct Answers
{
    std::mutex mutex;
    QList<QJsonValue> values;

    std::function<void(const QJsonValue &)> taker()
    {
        return [this](const QJsonValue &value) {
            const std::lock_guard lock(mutex);
            values.append(value);
        };
    }
    QList<QJsonValue> taken()
    {
        const std::lock_guard lock(mutex);
        return values;
    }
};

Prompt terminalPrompt(const QString &port, const QString &text, Prompt::Input input)
{
    Prompt prompt;
    prompt.port = port;
    prompt.text = text;
    prompt.input = input;
    return prompt;
}

} // namespace

class TestTerminalDesk : public QObject
{
    Q_OBJECT

private slots:
    void answersOnePromptAtATime();
    void refusesAWrongAnswerAndTakesNothingTypedBefore();
    void anEndedTerminalAnswersNoMore();
};

void TestTerminalDesk::answersOnePromptAtATime()
{
    TypingTerminal terminal;
    LockedText shown;
    std::ostream output(&shown);
    TerminalDesk desk(terminal.slave, output);
    Answers answers;
    desk.ask(terminalPrompt(QStringLiteral("COM1"),
                            QStringLiteral("Deckel\ngeschlossen?\x1b[2J"),
                            Prompt::Input::Confirm),
             answers.taker());
    Prompt choice
        = terminalPrompt(QStringLiteral("COM2"), QStringLiteral("Farbe?"), Prompt::Input::Choice);
    choice.choices = QStringList{QStringLiteral("Rot"), QStringLiteral("Blau")};
    desk.ask(choice, answers.taker());
    desk.ask(terminalPrompt(QStringLiteral("COM3"), QStringLiteral("Notiz?"), Prompt::Input::Text),
             answers.taker());
    // One at a time, the first first; a control character of the script's text is no command
    // of the terminal.
    QTRY_VERIFY_WITH_TIMEOUT(shown.text() == "[COM1] Deckel geschlossen??[2J [y/n]\n", kWaitMs);

    terminal.type("Ja\n");
    QTRY_COMPARE_WITH_TIMEOUT(answers.taken(), QList<QJsonValue>{QJsonValue(true)}, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(shown.text())
                                 .endsWith(QStringLiteral("[COM2] Farbe? [1 Rot, 2 Blau]\n")),
                             kWaitMs);
    terminal.type("2\n");
    QTRY_COMPARE_WITH_TIMEOUT(answers.taken().size(), 2, kWaitMs);
    QCOMPARE(answers.taken().at(1), QJsonValue(QStringLiteral("Blau")));
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(shown.text())
                                 .endsWith(QStringLiteral("[COM3] Notiz? [a line of text]\n")),
                             kWaitMs);
    terminal.type("  kratzer links \n");
    QTRY_COMPARE_WITH_TIMEOUT(answers.taken().size(), 3, kWaitMs);
    QCOMPARE(answers.taken().at(2), QJsonValue(QStringLiteral("  kratzer links ")));
    QVERIFY(desk.canAnswer());
}

void TestTerminalDesk::refusesAWrongAnswerAndTakesNothingTypedBefore()
{
    TypingTerminal terminal;
    LockedText shown;
    std::ostream output(&shown);
    TerminalDesk desk(terminal.slave, output);
    Answers answers;
    // The first prompt starts the desk's reader; it is withdrawn before an answer, as a stop does.
    const int first = desk.ask(
        terminalPrompt(QStringLiteral("COM1"), QStringLiteral("Erste?"), Prompt::Input::Confirm),
        answers.taker());
    QTRY_VERIFY_WITH_TIMEOUT(!shown.text().empty(), kWaitMs);
    desk.withdraw(first);
    QVERIFY(QString::fromStdString(shown.text())
                .endsWith(QStringLiteral("[COM1] no answer needed any more: Erste?\n")));
    // Typed while no prompt was open: no answer to the next one.
    terminal.type("y\n");
    QTest::qWait(200);
    desk.ask(
        terminalPrompt(QStringLiteral("COM1"), QStringLiteral("Zweite?"), Prompt::Input::Confirm),
        answers.taker());
    terminal.type("vielleicht\n");
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(shown.text())
                                 .endsWith(QStringLiteral("[COM1] answer y or n [y/n]\n")),
                             kWaitMs);
    QVERIFY(answers.taken().isEmpty());
    terminal.type("n\n");
    QTRY_COMPARE_WITH_TIMEOUT(answers.taken(), QList<QJsonValue>{QJsonValue(false)}, kWaitMs);
}

void TestTerminalDesk::anEndedTerminalAnswersNoMore()
{
    TypingTerminal terminal;
    LockedText shown;
    std::ostream output(&shown);
    TerminalDesk desk(terminal.slave, output);
    Answers answers;
    desk.ask(terminalPrompt(QStringLiteral("COM1"), QStringLiteral("Erste?"), Prompt::Input::Text),
             answers.taker());
    desk.ask(terminalPrompt(QStringLiteral("COM2"), QStringLiteral("Zweite?"), Prompt::Input::Text),
             answers.taker());
    QTRY_VERIFY_WITH_TIMEOUT(!shown.text().empty(), kWaitMs);
    // Ctrl+D at the start of a line.
    terminal.type("\x04");
    QTRY_COMPARE_WITH_TIMEOUT(answers.taken().size(), 2, kWaitMs);
    QVERIFY(answers.taken().at(0).isUndefined());
    QVERIFY(answers.taken().at(1).isUndefined());
    QVERIFY(!desk.canAnswer());
}

QTEST_GUILESS_MAIN(TestTerminalDesk)
#include "tst_terminal_desk.moc"
