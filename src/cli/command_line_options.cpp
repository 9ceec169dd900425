// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a program's option table, from which every program builds its parser and its help.
#include "command_line_options.h"

#include <QCommandLineParser>

#include <algorithm>
#include <vector>

namespace drova {

namespace {

constexpr QStringView kLongPrefix = u"--";
constexpr QChar kDash = u'-';
constexpr QChar kAssign = u'=';
// Where the descriptions start in a help text, and the least gap before them.
constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kHelpGap = 2;
constexpr std::string_view kHelpIndent = "  ";

// The option as the operator typed it, without its value: the parser keeps only its name.
QString typedOption(const QStringList &arguments, const QStringList &unknownNames)
{
    for (const QString &argument : arguments) {
        if (argument == kLongPrefix)
            break;
        if (!argument.startsWith(kDash))
            continue;
        const QString typed = argument.section(kAssign, 0, 0);
        const QString name = typed.mid(argument.startsWith(kLongPrefix) ? 2 : 1);
        // Single-dash arguments are taken as a run of one-letter options.
        const bool unknown = argument.startsWith(kLongPrefix)
                                 ? unknownNames.contains(name)
                                 : std::ranges::any_of(name, [&](QChar letter) {
                                       return unknownNames.contains(QString(letter));
                                   });
        if (unknown)
            return typed;
    }
    return kLongPrefix.toString() + unknownNames.constFirst();
}

} // namespace

std::string optionNamed(const OptionSpec &option)
{
    return "option '--" + std::string(option.name) + "'";
}

void addOptions(QCommandLineParser &parser, std::span<const OptionSpec> rows)
{
    for (const OptionSpec &row : rows) {
        parser.addOption(QCommandLineOption(
            toQString(row.name), toQString(row.description), toQString(row.valueName)));
    }
}

std::optional<std::string>
parseOptions(QCommandLineParser &parser, const QStringList &arguments, bool takesArguments)
{
    // No option has a one-letter name, so "-d" or "-device" is refused, never read as "--device".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // The parser skips the first argument, the program's name.
    if (!parser.parse(QStringList{QString()} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return "unknown option '" + typedOption(arguments, unknown).toStdString() + "'";
        // A missing or an unexpected value; the parser's text names the option.
        QString text = parser.errorText();
        if (text.endsWith(u'.'))
            text.chop(1);
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return text.toStdString();
    }
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty() && !takesArguments)
        return "unexpected argument '" + extra.constFirst().toStdString() + "'";
    return std::nullopt;
}

std::string helpText(std::span<const HelpLine> lines)
{
    std::string text;
    for (const HelpLine &line : lines) {
        std::string head = std::string(kHelpIndent) + line.head;
        head.resize(std::max(head.size() + kHelpGap, kHelpColumn), ' ');
        text += head + std::string(line.description) + '\n';
    }
    return text;
}

std::string optionsHelp(std::span<const OptionSpec> rows)
{
    std::vector<HelpLine> lines;
    for (const OptionSpec &row : rows) {
        std::string head = "--" + std::string(row.name);
        if (row.takesValue())
            head += ' ' + std::string(row.valueName);
        lines.push_back({head, row.description});
    }
    return helpText(lines);
}

QStringList occurrences(const QCommandLineParser &parser, const OptionSpec &row)
{
    const QString name = toQString(row.name);
    if (row.takesValue())
        return parser.values(name);
    return QStringList(parser.optionNames().count(name), QString());
}

} // namespace drova
