// SPDX-License-Identifier: GPL-3.0-or-later
// A terminal that a test types at, as a person would: a pseudo-terminal in its canonical mode
// (a line at Enter, Ctrl+D its end), whose slave a program reads as its standard input.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

#include <pty.h>
#include <unistd.h>

namespace drova::test {

struct TypingTerminal
{
    int master = -1;
    int slave = -1;

    TypingTerminal() { ::openpty(&master, &slave, nullptr, nullptr, nullptr); }
    ~TypingTerminal()
    {
        ::close(master);
        ::close(slave);
    }
    TypingTerminal(const TypingTerminal &) = delete;
    TypingTerminal &operator=(const TypingTerminal &) = delete;

    // The slave's path, for a program's standard input.
    QString path() const { return QString::fromLatin1(::ttyname(slave)); }
    void type(const QByteArray &keys) const
    {
        QCOMPARE(::write(master, keys.constData(), static_cast<size_t>(keys.size())), keys.size());
    }
};

} // namespace drova::test
