// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the program's standard streams are a terminal that a person reads and types at, and
// the lines typed there.
#pragma once

#include <QByteArray>
#include <QList>

namespace drova {

enum class StandardStream { Input, Output, Error };

bool isTerminal(StandardStream stream);

// The descriptor of standard input, for the terminal's readers below.
int standardInputDescriptor();

// Drops what was typed at the terminal `descriptor` and not read yet; from any thread.
void dropTypedInput(int descriptor);

// The lines typed at a terminal (or another descriptor), read as they come: the caller reads
// whenever a QSocketNotifier on descriptor() says that something came. A read never waits: a
// terminal is read through a description of its own that does not block (the shell's, which
// standard input shares, is left as it is).
class TypedLines
{
public:
    // A line longer than `maxLine` bytes is dropped.
    TypedLines(int descriptor, qsizetype maxLine);
    ~TypedLines();
    TypedLines(const TypedLines &) = delete;
    TypedLines &operator=(const TypedLines &) = delete;

    // What to watch for input.
    int descriptor() const { return m_descriptor; }
    // Reads once what came; returns the lines that it completed, without their line end (nor a
    // CR before it). `ended` is set when the input ended: Ctrl+D, a hang-up, a read error.
    QList<QByteArray> read(bool &ended);
    // Drops what was typed and not read yet, by the terminal and here: typed before a question,
    // it is no answer to it.
    void drop();

private:
    int m_descriptor;
    // The description of its own, closed at the end; -1 when the terminal could not be opened
    // again and `m_descriptor` is the one given.
    int m_own = -1;
    qsizetype m_maxLine;
    QByteArray m_partial;
    // The line being read is too long: dropped up to its end.
    bool m_overlong = false;
};

} // namespace drova
