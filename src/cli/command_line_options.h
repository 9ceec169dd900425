// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a program's option table, from which every program builds its parser and its help.
#pragma once

#include "qt_text.h"

#include <QStringList>

#include <optional>
#include <span>
#include <string>
#include <string_view>

class QCommandLineParser;

namespace drova {

// One row of a program's option table; every program builds its parser and its help from rows.
struct OptionSpec
{
    // Without the leading "--".
    std::string_view name;
    // Empty for a switch; else the placeholder of its value, as "--help" shows it.
    std::string_view valueName;
    std::string_view description;

    bool takesValue() const { return !valueName.empty(); }
};

// The two actions every program takes.
inline constexpr OptionSpec kHelpOption{"help", {}, "show this help and exit"};
inline constexpr OptionSpec kVersionOption{"version", {}, "show the version and exit"};

// "option '--name'", as the error lines name an option.
std::string optionNamed(const OptionSpec &option);

void addOptions(QCommandLineParser &parser, std::span<const OptionSpec> rows);

// Parses the arguments that follow the program's name. Only long options exist ("--name VALUE"
// or "--name=VALUE"); anything else is wrong, and so is an argument that is no option unless
// the program `takesArguments` (parser.positionalArguments() has them then). Returns one line
// that names what is wrong.
std::optional<std::string>
parseOptions(QCommandLineParser &parser, const QStringList &arguments, bool takesArguments = false);

// One line of a help text: what is typed, and what it does.
struct HelpLine
{
    std::string head;
    std::string_view description;
};

// The lines indented, the descriptions in one column.
std::string helpText(std::span<const HelpLine> lines);

// "--help": one line per row, the descriptions in one column.
std::string optionsHelp(std::span<const OptionSpec> rows);

// The values an option was given, or the empty string once per switch, in the order given.
QStringList occurrences(const QCommandLineParser &parser, const OptionSpec &row);

} // namespace drova
