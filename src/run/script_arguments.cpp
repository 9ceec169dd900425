// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of the script's arguments: numbers by their rules, choices by their items, flags
// and the option objects by their keys.
#include "script_arguments.h"
#include "script_api.h"

#include "qt_text.h"

#include <QJSEngine>
#include <QJSValueIterator>

#include <cmath>

namespace drova {

namespace {

// A message shows at most this much of a wrong string argument.
constexpr qsizetype kShownChars = 24;
constexpr char kLastLatin1 = char(0xFF);

} // namespace

// Copies the input's name, unit and note into a rule for number(), with its bounds turned into
// doubles so that they can be compared with a script's value and printed in a range message.
NumberRule numberRule(const CommandInput &input)
{
    return {
        input.name, double(input.low), double(input.high), true, true, input.unit, {}, input.note};
}

// Undefined and null both count as a left-out argument, so a script may pass either one for an
// optional input or options object.
bool isMissing(const QJSValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Takes only an optional sign and decimal digits, after trimming and after cutting a trailing unit
// matched without regard to case. With unit "ms", " +12 MS " gives 12 and "-3" gives -3, while
// "1.5", "0x10", "" and a lone "-" give nothing. A long run of digits only grows the double, and
// the caller's range check then refuses it.
std::optional<double> numberInText(QString text, std::string_view unit)
{
    constexpr double kDecimalBase = 10;
    text = text.trimmed();
    const QString unitText = toQString(unit);
    if (!unit.empty() && text.endsWith(unitText, Qt::CaseInsensitive))
        text = text.chopped(unitText.size()).trimmed();
    const bool negative = text.startsWith(u'-');
    const qsizetype first = negative || text.startsWith(u'+') ? 1 : 0;
    if (first == text.size())
        return std::nullopt;
    double number = 0;
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t digit = text.at(i).unicode();
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        number = number * kDecimalBase + (digit - u'0');
    }
    return negative ? -number : number;
}

// A wrong value as a message quotes it: strings are cut to kShownChars and quoted, with control
// characters replaced by '?', so that "a\nb" shows as "a?b". Functions and objects are named by
// kind, and anything else shows as its JavaScript text.
QString shownValue(const QJSValue &value)
{
    if (value.isString()) {
        QString text = value.toString().left(kShownChars);
        for (QChar &c : text) {
            if (c.unicode() < u' ')
                c = u'?';
        }
        return u'"' + text + u'"';
    }
    if (value.isCallable())
        return QStringLiteral("a function");
    if (value.isObject())
        return QStringLiteral("an object");
    return value.toString();
}

// One byte per character, the byte being the code point, so "é" becomes the single byte 0xE9. Any
// character past kLastLatin1 refuses the whole text rather than dropping or replacing that
// character.
std::optional<std::string> latin1Bytes(const QString &text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        // kLastLatin1 is a char, which may be signed; cast through unsigned char, it compares as
        // 255.
        if (c.unicode() > static_cast<unsigned char>(kLastLatin1))
            return std::nullopt;
        bytes += static_cast<char>(c.unicode());
    }
    return bytes;
}

// Numbers are taken as they are; strings are taken only when the rule takes text, and then through
// numberInText. A value of no usable kind throws a TypeError, while a value of the right kind but
// outside the rule throws a RangeError.
std::optional<double>
ScriptApi::number(const QJSValue &value, std::string_view function, const NumberRule &rule)
{
    const QString named = toQString(function) + QStringLiteral(": ") + toQString(rule.name);
    std::optional<double> number;
    if (value.isNumber())
        number = value.toNumber();
    else if (value.isString() && rule.takesText)
        number = numberInText(value.toString(), rule.unit);
    if (!number) {
        const QString expected = !rule.expected.empty() ? toQString(rule.expected)
                                 : rule.takesText ? QStringLiteral("a number, or a string of one")
                                                  : QStringLiteral("a number");
        fail(QStringLiteral("%1 must be %2, not %3").arg(named, expected, shownValue(value)));
        return std::nullopt;
    }
    // NaN fails every comparison.
    if (!(*number >= rule.low && *number <= rule.high)
        || (rule.whole && *number != std::floor(*number))) {
        // The bounds are printed without decimals. With low 0, high 1000 and a whole-number rule,
        // 12.5 gives "f: name must be a whole number from 0 to 1000, not 12.5".
        QString range
            = QStringLiteral("%1 from %2 to %3")
                  .arg(rule.whole ? QStringLiteral("a whole number") : QStringLiteral("a number"))
                  .arg(rule.low, 0, 'f', 0)
                  .arg(rule.high, 0, 'f', 0);
        if (!rule.note.empty())
            range += QStringLiteral(" (") + toQString(rule.note) + u')';
        failRange(QStringLiteral("%1 must be %2, not %3").arg(named, range, shownValue(value)));
        return std::nullopt;
    }
    return number;
}

// Returns the value that the choice stands for, which is its item index plus input.firstValue.
// With firstValue 1 and three items, the number 2 picks index 1 and returns 2, and so does the
// second item's name in any case. true and false pick indexes 1 and 0. A left-out optional input
// takes the first item.
std::optional<int32_t>
ScriptApi::choice(const QJSValue &value, std::string_view function, const CommandInput &input)
{
    const std::span<const std::string_view> items = input.items;
    int index = -1;
    if (input.optional && isMissing(value)) {
        index = 0;
    } else if (value.isBool()) {
        index = value.toBool() ? 1 : 0;
    } else if (value.isNumber()) {
        const double item = value.toNumber() - input.firstValue;
        if (item >= 0 && item < static_cast<double>(items.size()) && item == std::floor(item))
            index = static_cast<int>(item);
    } else if (value.isString()) {
        const QString text = value.toString();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // There is no break here, so when two items are equal apart from case, the last of
            // them wins.
            if (text.compare(toQString(items[i]), Qt::CaseInsensitive) == 0)
                index = static_cast<int>(i);
        }
    }
    if (index < 0) {
        // The message lists each item with the number that also selects it, starting from
        // firstValue.
        QStringList choices;
        int32_t number = input.firstValue;
        for (const std::string_view item : items)
            choices << QStringLiteral("\"%1\" (%2)").arg(toQString(item)).arg(number++);
        fail(QStringLiteral("%1: %2 must be one of %3")
                 .arg(toQString(function), toQString(input.label), choices.join(", ")));
        return std::nullopt;
    }
    return index + input.firstValue;
}

// Fills values only at the indexes of flag inputs; the other indexes are left to the caller.
// otherKeys are accepted as keys but set nothing here.
bool ScriptApi::flags(const QJSValue &options,
                      std::string_view function,
                      std::span<const CommandInput> inputs,
                      CommandValues &values,
                      std::initializer_list<const char *> otherKeys)
{
    const QString prefix = toQString(function) + QStringLiteral(": ");
    const auto eachFlag = [&inputs](auto act) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].type == InputType::Flag)
                act(i, toQString(inputs[i].name));
        }
    };
    if (isMissing(options)) {
        // Without an options object, every flag is on.
        eachFlag([&values](std::size_t i, const QString &) { values[i] = 1; });
        return true;
    }
    if (!options.isObject() || options.isArray() || options.isCallable()) {
        fail(prefix + QStringLiteral("the options must be an object, not ") + shownValue(options));
        return false;
    }
    // A misspelt option would otherwise be left out without a word.
    QStringList known;
    eachFlag([&known](std::size_t, const QString &key) { known << key; });
    for (const char *key : otherKeys)
        known << QLatin1String(key);
    QJSValueIterator option(options);
    while (option.hasNext()) {
        option.next();
        if (!known.contains(option.name())) {
            fail(prefix
                 + QStringLiteral("unknown option '%1' (it takes %2)")
                       .arg(option.name(), known.join(QStringLiteral(", "))));
            return false;
        }
    }
    // Nothing of the script runs once an error is thrown: the first wrong flag ends the check.
    for (const CommandInput &input : inputs) {
        if (input.type != InputType::Flag)
            continue;
        const QString key = toQString(input.name);
        const QJSValue chosen = options.property(key);
        // A key that is present with the value undefined counts as left out.
        if (!chosen.isUndefined() && !chosen.isBool()) {
            fail(prefix
                 + QStringLiteral("%1 must be true or false, not %2").arg(key, shownValue(chosen)));
            return false;
        }
    }
    eachFlag([&](std::size_t i, const QString &key) {
        const QJSValue chosen = options.property(key);
        // A flag that is left out is on; a flag that is given is on only when it is true.
        values[i] = chosen.isUndefined() || chosen.toBool() ? 1 : 0;
    });
    return true;
}

// The numbers and choices in the order of the row, then the flags as one object.
std::optional<CommandValues> ScriptApi::commandValues(const CommandRow &row,
                                                      const QJSValue &arguments)
{
    // Arguments are counted separately from inputs. All the flag inputs of a row share one
    // argument, at the place of the first flag, so for inputs (hz, vectorRun, n, referenceRun) a
    // script passes (hz, {vectorRun, referenceRun}, n).
    CommandValues values;
    quint32 argument = 0;
    bool flagsTaken = false;
    for (std::size_t i = 0; i < row.inputs.size(); ++i) {
        const CommandInput &input = row.inputs[i];
        if (input.type == InputType::Flag) {
            if (!flagsTaken
                && !flags(
                    arguments.property(argument++), row.function, row.inputs, values, {"allow"})) {
                return std::nullopt;
            }
            flagsTaken = true;
            continue;
        }
        const QJSValue value = arguments.property(argument++);
        if (input.type == InputType::Choice) {
            const auto chosen = choice(value, row.function, input);
            if (!chosen)
                return std::nullopt;
            values[i] = *chosen;
            continue;
        }
        // The number the window would read from its edit, in the window's form.
        const auto checked = number(value, row.function, numberRule(input));
        if (!checked)
            return std::nullopt;
        // number() has already kept the value within the input's own bounds before it is cast.
        values[i] = static_cast<int32_t>(*checked);
    }
    return values;
}

} // namespace drova
