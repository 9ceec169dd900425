// SPDX-License-Identifier: GPL-3.0-or-later
// The command texts byte for byte, and the reading of numbers from edit fields.
#include "commands.h"
#include "frame_reader.h"

#include <QTest>

#include <limits>

using namespace drova;

namespace {

using Commands = std::vector<Command>;

// A one-number parameter as the command table composes it: the prefix from the frame's line.
template<FrameForm form>
Command parameter(int32_t value)
{
    return parameterCommand(parameterPrefix<form>(), value);
}

// The frame of each command in hex, the way the controller's manual lists them.
QStringList framesInHex(const Commands &commands)
{
    // Each frame is the command's text followed by its terminator byte, so the last byte of every
    // expected string is the terminator.
    QStringList frames;
    for (const Command &command : commands) {
        QByteArray frame(command.text.data(), static_cast<qsizetype>(command.text.size()));
        frame.append(static_cast<char>(command.terminator));
        // toHex(' ') puts a blank between bytes, and toUpper makes the digits match the upper-case
        // expected strings.
        frames << QString::fromLatin1(frame.toHex(' ').toUpper());
    }
    return frames;
}

// Composes the same command once for each letter of kAxisLetters, in that order, all with the same
// value.
Commands sequence(Command (*compose)(char, int32_t), int32_t value)
{
    Commands commands;
    for (const char axis : kAxisLetters)
        commands.push_back(compose(axis, value));
    return commands;
}

// One reference direction command per axis, each with 2 as its third argument.
Commands directions(int32_t direction)
{
    Commands commands;
    for (const char axis : kAxisLetters)
        commands.push_back(referenceDirectionCommand(axis, direction, 2));
    return commands;
}

// A composer that returns no command stands for no frames, so an empty expected list checks that
// nothing would be sent.
Commands present(const std::optional<Command> &command)
{
    return command ? Commands{*command} : Commands{};
}

// The int32_t limits, used for the extreme texts and for the saturating reads below.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

} // namespace

// Lets a QTest column and QFETCH hold a list of commands.
Q_DECLARE_METATYPE(Commands)

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void longestCommandsFitTheFrame();
    void numberFromEditText_data();
    void numberFromEditText();
};

void TestCommands::frames_data()
{
    QTest::addColumn<Commands>("commands");
    QTest::addColumn<QStringList>("expected");

    // Queries.
    QTest::newRow("status") << Commands{statusQueryCommand()} << QStringList{"40 58 0D"};
    QTest::newRow("version") << Commands{versionQueryCommand()} << QStringList{"40 56 0D"};
    QTest::newRow("position X") << Commands{positionQueryCommand('X')}
                                << QStringList{"40 4C 58 0D"};
    QTest::newRow("position Y") << Commands{positionQueryCommand('Y')}
                                << QStringList{"40 4C 59 0D"};
    QTest::newRow("position Z") << Commands{positionQueryCommand('Z')}
                                << QStringList{"40 4C 5A 0D"};

    // Parameters at the values the window starts with.
    QTest::newRow("start speed 200")
        << Commands{parameter<FrameForm::StartSpeed>(200)} << QStringList{"23 53 32 30 30 01"};
    // Each of the two booleans adds one frame; with both false no frame is composed at all.
    QTest::newRow("end speed, both runs")
        << endSpeedCommands(600, 0, true, true)
        << QStringList{"23 45 31 2C 36 30 30 2C 30 01", "23 45 32 2C 36 30 30 2C 30 01"};
    QTest::newRow("end speed, reference run only")
        << endSpeedCommands(600, 0, false, true) << QStringList{"23 45 32 2C 36 30 30 2C 30 01"};
    QTest::newRow("end speed, vector run only")
        << endSpeedCommands(600, 0, true, false) << QStringList{"23 45 31 2C 36 30 30 2C 30 01"};
    QTest::newRow("end speed, neither") << endSpeedCommands(600, 0, false, false) << QStringList{};
    QTest::newRow("ramp 250") << Commands{parameter<FrameForm::RampLength>(250)}
                              << QStringList{"23 52 32 35 30 01"};
    // In a sequence over the axes, the last frame's terminator differs from the ones before it.
    QTest::newRow("reference offset 25")
        << sequence(referenceOffsetCommand, 25)
        << QStringList{"23 4F 58 2C 32 35 0D", "23 4F 59 2C 32 35 0D", "23 4F 5A 2C 32 35 01"};
    QTest::newRow("reference direction negativ")
        << directions(0)
        << QStringList{"23 44 58 2C 30 2C 32 2C 32 2C 32 0D",
                       "23 44 59 2C 30 2C 32 2C 32 2C 32 0D",
                       "23 44 5A 2C 30 2C 32 2C 32 2C 32 01"};
    QTest::newRow("reference direction positiv")
        << directions(1)
        << QStringList{"23 44 58 2C 31 2C 32 2C 32 2C 32 0D",
                       "23 44 59 2C 31 2C 32 2C 32 2C 32 0D",
                       "23 44 5A 2C 31 2C 32 2C 32 2C 32 01"};
    // Signal values below 10 are written with two digits, and larger values are written without a
    // leading zero.
    QTest::newRow("signal aus: two digits")
        << Commands{signalCommand(0)} << QStringList{"41 30 30 01"};
    QTest::newRow("signal ein: two digits")
        << Commands{signalCommand(1)} << QStringList{"41 30 31 01"};
    QTest::newRow("signal 10: no leading zero")
        << Commands{signalCommand(10)} << QStringList{"41 31 30 01"};
    QTest::newRow("wait time 0") << Commands{parameter<FrameForm::WaitTime>(0)}
                                 << QStringList{"57 30 01"};
    QTest::newRow("z-axis 3-Achs")
        << Commands{parameter<FrameForm::ZAxisMode>(1)} << QStringList{"5A 31 01"};
    QTest::newRow("z-axis Plotter")
        << Commands{parameter<FrameForm::ZAxisMode>(2)} << QStringList{"5A 32 01"};
    QTest::newRow("step mode") << Commands{parameter<FrameForm::StepMode>(0)}
                               << QStringList{"46 30 01"};
    QTest::newRow("drive signal") << Commands{parameter<FrameForm::DriveSignal>(0)}
                                  << QStringList{"54 30 01"};
    // Zero and negative values are written as they are, with a minus sign for the negative one.
    QTest::newRow("start speed 0")
        << Commands{parameter<FrameForm::StartSpeed>(0)} << QStringList{"23 53 30 01"};
    QTest::newRow("start speed -15")
        << Commands{parameter<FrameForm::StartSpeed>(-15)} << QStringList{"23 53 2D 31 35 01"};

    // Motion.
    QTest::newRow("reference run xyz")
        << present(referenceRunCommand(true, true, true)) << QStringList{"24 48 78 79 7A 01"};
    QTest::newRow("reference run z")
        << present(referenceRunCommand(false, false, true)) << QStringList{"24 48 7A 01"};
    QTest::newRow("reference run xz")
        << present(referenceRunCommand(true, false, true)) << QStringList{"24 48 78 7A 01"};
    QTest::newRow("reference run, no axis")
        << present(referenceRunCommand(false, false, false)) << QStringList{};
    QTest::newRow("vector, start values")
        << Commands{vectorCommand(400, 400, 400, VectorMode::Relative)}
        << QStringList{"4C 31 2C 78 34 30 30 2C 79 34 30 30 2C 7A 34 30 30 01"};
    // Relative vectors leave out axes that do not move, down to the bare head when all are zero,
    // while absolute vectors always name all three axes.
    QTest::newRow("vector, relative leaves out zero axes")
        << Commands{vectorCommand(0, -25, 0, VectorMode::Relative)}
        << QStringList{"4C 31 2C 79 2D 32 35 01"};
    QTest::newRow("vector, relative all zero")
        << Commands{vectorCommand(0, 0, 0, VectorMode::Relative)} << QStringList{"4C 31 01"};
    QTest::newRow("vector, absolute all zero")
        << Commands{vectorCommand(0, 0, 0, VectorMode::Absolute)}
        << QStringList{"4C 31 2C 58 30 2C 59 30 2C 5A 30 01"};
    // Three negative six-digit coordinates in absolute mode give the 29-character text checked
    // again in longestCommandsFitTheFrame.
    QTest::newRow("vector, absolute 29 characters")
        << Commands{vectorCommand(-123456, -654321, -100000, VectorMode::Absolute)}
        << QStringList{"4C 31 2C 58 2D 31 32 33 34 35 36 2C 59 2D 36 35 34 33 32 31 "
                       "2C 5A 2D 31 30 30 30 30 30 01"};
    QTest::newRow("halt") << Commands{haltCommand()} << QStringList{"40 42 0D"};
    QTest::newRow("stop") << Commands{stopCommand()} << QStringList{"40 53 0D"};
    QTest::newRow("reset") << Commands{resetCommand()} << QStringList{"40 52 0D"};
    QTest::newRow("pause") << Commands{pauseCommand()} << QStringList{"40 41 0D"};
    QTest::newRow("resume") << Commands{resumeCommand()} << QStringList{"40 43 0D"};

    // Continuous mode.
    QTest::newRow("continuous xyz")
        << present(continuousVectorCommand(true, true, true))
        << QStringList{"4C 31 2C 78 34 30 30 30 2C 79 34 30 30 30 2C 7A 34 30 30 30 0D"};
    QTest::newRow("continuous y") << present(continuousVectorCommand(false, true, false))
                                  << QStringList{"4C 31 2C 79 34 30 30 30 0D"};
    QTest::newRow("continuous, no axis")
        << present(continuousVectorCommand(false, false, false)) << QStringList{};
}

void TestCommands::frames()
{
    QFETCH(Commands, commands);
    QFETCH(QStringList, expected);
    // The whole lists are compared, so the number and order of frames matter as much as their
    // bytes.
    QCOMPARE(framesInHex(commands), expected);
}

void TestCommands::longestCommandsFitTheFrame()
{
    // Extreme values still give texts that go out whole, with their terminator.
    const std::vector<std::pair<Command, std::string>> longest = {
        {referenceOffsetCommand('X', kMin), "#OX,-2147483648"},
        {endSpeedCommands(kMin, kMin, true, false).front(), "#E1,-2147483648,-2147483648"},
        {parameter<FrameForm::StartSpeed>(kMax), "#S2147483647"},
        {vectorCommand(-999999, 9999999, -999999, VectorMode::Absolute),
         "L1,X-999999,Y9999999,Z-999999"},
    };
    // The text sizes exclude the terminator, which is not stored in command.text.
    for (const auto &[command, text] : longest) {
        QCOMPARE(command.text, text);
        QVERIFY(command.text.size() <= kMaxCommandChars);
    }
    // "L1" is 2 characters and each of ",X-999999", ",Y-999999" and ",Z-999999" is 9, so 2 + 27 =
    // 29.
    QCOMPARE(vectorCommand(-999999, -999999, -999999, VectorMode::Absolute).text.size(),
             std::size_t{29});
    QCOMPARE(continuousVectorCommand(true, true, true)->text.size(), std::size_t{20});
}

void TestCommands::numberFromEditText_data()
{
    // Each row gives raw edit-field bytes and the int32_t value read from them.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");

    // Leading white space and one optional sign are skipped, then digits are read up to the first
    // other byte; with no digits the result is 0.
    QTest::newRow("digits then letters") << QByteArray("12abc") << 12;
    QTest::newRow("no digits") << QByteArray("abc") << 0;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
    QTest::newRow("minus zero") << QByteArray("-0") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("leading blanks and tabs") << QByteArray(" \t \t42") << 42;
    QTest::newRow("every kind of white space") << QByteArray(" \t\n\v\f\r9") << 9;
    QTest::newRow("blanks, negative, unit") << QByteArray("   -15 Hz") << -15;
    QTest::newRow("sign alone") << QByteArray("-") << 0;
    // A second sign, or a blank after the sign, ends the reading before any digit.
    QTest::newRow("two signs") << QByteArray("+-5") << 0;
    QTest::newRow("blank after the sign") << QByteArray("- 5") << 0;
    QTest::newRow("blank inside the digits") << QByteArray("12 34") << 12;
    // A byte above 127 ends the digits like any other non-digit.
    QTest::newRow("high byte ends the digits") << QByteArray("7\xB2") << 7;
    // Values beyond the int32_t range saturate at kMax or kMin instead of wrapping.
    QTest::newRow("25 digits saturate") << QByteArray("1234567890123456789012345") << kMax;
    QTest::newRow("25 digits, negative") << QByteArray("-9876543210987654321098765") << kMin;
    // Leading zeros do not count toward overflow: twenty-five digits can still read as 42.
    QTest::newRow("leading zeros are no overflow") << QByteArray("0000000000000000000000042") << 42;
    QTest::newRow("-99999999999") << QByteArray("-99999999999") << kMin;
    QTest::newRow("largest") << QByteArray("2147483647") << kMax;
    QTest::newRow("smallest") << QByteArray("-2147483648") << kMin;
    QTest::newRow("one past the largest") << QByteArray("2147483648") << kMax;
    QTest::newRow("one past the smallest") << QByteArray("-2147483649") << kMin;
    // A thousand nines saturate just as twenty-five do.
    QTest::newRow("a long text") << QByteArray(1000, '9') << kMax;
}

void TestCommands::numberFromEditText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    // The view carries the explicit size, so reading stops at the array's end whatever follows it
    // in memory.
    QCOMPARE(drova::numberFromEditText(std::string_view(text.constData(), text.size())),
             int32_t{expected});
}

// Creates a QCoreApplication, without a GUI, before running the slots.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
