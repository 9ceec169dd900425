// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's conversion of a script's arguments under any values (strings with any text,
// numbers with NaN, the infinities and fractions, booleans, null, undefined, objects of
// options): a wrong argument throws before anything is sent; what is sent is made of the
// command's own printable characters, each frame ended by its terminator, so that no argument
// adds a byte or a frame of its own. measure() reads any arguments into a verdict or an error.
#include "fuzz_input.h"
#include "measurement.h"
#include "protocol_bytes.h"
#include "script_api.h"
#include "script_functions.h"
#include "scripted_console.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJsonDocument>

#include <array>
#include <cstring>
#include <memory>

using namespace drova;
using namespace drova::test;

namespace {

// Every function of the API that takes arguments and sends a command or waits; send() takes
// any text by design, and stream() sends as many vectors as it is asked.
constexpr std::array kFunctions{"position",
                                "startSpeed",
                                "endSpeed",
                                "brakeAngle",
                                "rampLength",
                                "referenceOffset",
                                "referenceDirection",
                                "signal",
                                "waitTime",
                                "zAxisMode",
                                "stepMode",
                                "driveSignal",
                                "referenceRun",
                                "vector",
                                "sleep",
                                "waitEmpty",
                                "waitPortOpen",
                                "measure"};
constexpr std::array kOptionNames{
    "x", "y", "z", "vectorRun", "referenceRun", "pace", "stallMs", "min", "max", "equals", "unit"};
const std::string kAck = "OK\r";
constexpr char kUnitSeparator = '\x1f';

// A value's first byte, modulo Count, says what it is; the rest is its text, number or options.
enum class ValueType { Text, Number, DoubleBits, Boolean, Undefined, Null, Options, Count };

struct Fixture : ScriptedConsole
{
    QJSEngine engine;
    ScriptApi api{engine, console, handlers, [this](int ms) {
                      clock.advance(ms);
                  }};

    Fixture()
    {
        answerEveryFrame(kAck);
        installScriptApi(engine, api);
    }
};

// The engine keeps what the script made on a heap of its own, which the leak checker does not
// read: a fixture per input, gone with it, leaves nothing behind.
void needApplication()
{
    static int argc = 1;
    static char name[] = "fuzz_script_arguments";
    static char *argv[] = {name, nullptr};
    static const QCoreApplication *const kApplication = new QCoreApplication(argc, argv);
    static_cast<void>(kApplication);
}

QJSValue scriptValue(QJSEngine &engine, const std::string &field)
{
    if (field.empty())
        return QJSValue(QJSValue::UndefinedValue);
    const auto type = static_cast<ValueType>(static_cast<unsigned char>(field.front())
                                             % static_cast<unsigned>(ValueType::Count));
    const std::string rest = field.substr(1);
    switch (type) {
    case ValueType::Text:
        return QJSValue(fuzz::anyText(rest));
    case ValueType::Number:
        return QJSValue(QString::fromStdString(rest).toDouble());
    case ValueType::DoubleBits: {
        double number = 0;
        std::memcpy(&number, rest.data(), std::min(rest.size(), sizeof number));
        return QJSValue(number);
    }
    case ValueType::Boolean:
        return QJSValue(rest.size() % 2 == 1);
    case ValueType::Undefined:
        return QJSValue(QJSValue::UndefinedValue);
    case ValueType::Null:
        return QJSValue(QJSValue::NullValue);
    case ValueType::Options:
    case ValueType::Count:
        break;
    }
    // An object of options: the rest split at each unit separator, each piece a value of its
    // own for the next option's name.
    QJSValue options = engine.newObject();
    std::size_t start = 0;
    for (const char *name : kOptionNames) {
        if (start >= rest.size())
            break;
        const std::size_t end = std::min(rest.find(kUnitSeparator, start), rest.size());
        options.setProperty(QString::fromLatin1(name),
                            scriptValue(engine, rest.substr(start, end - start)));
        start = end + 1;
    }
    return options;
}

bool isPrintable(char byte)
{
    constexpr char kFirstPrintable = ' ';
    constexpr char kLastPrintable = '~';
    return byte >= kFirstPrintable && byte <= kLastPrintable;
}

bool isTerminator(char byte)
{
    return byte == kCarriageReturn || byte == kEndOfFrame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    needApplication();
    Fixture f;
    const std::string function = kFunctions[data[0] % kFunctions.size()];
    const std::vector<std::string> fields = fuzz::splitOnNul(data + 1, size - 1);
    QJSValueList arguments;
    for (const std::string &field : fields)
        arguments << scriptValue(f.engine, field);

    if (function == "measure") {
        const auto measured
            = readMeasurement(arguments.value(0), arguments.value(1), arguments.value(2));
        if (const auto *error = std::get_if<MeasurementError>(&measured)) {
            fuzz::requireMessage(error->message.toStdString());
        } else {
            const Measurement &measurement = std::get<Measurement>(measured);
            QJsonParseError parse{};
            QJsonDocument::fromJson(QJsonDocument(measurement.toJson()).toJson(), &parse);
            if (parse.error != QJsonParseError::NoError || measurement.line().isEmpty())
                std::abort();
        }
        return 0;
    }

    const QJSValue result
        = f.engine.globalObject().property(QString::fromLatin1(function)).call(arguments);
    if (result.isError() && !f.device.written.empty())
        std::abort();
    for (const std::string &frame : f.device.frames) {
        if (frame.empty() || !isTerminator(frame.back()))
            std::abort();
        for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
            if (!isPrintable(frame[i]) && !isTerminator(frame[i]))
                std::abort();
        }
    }
    return 0;
}
