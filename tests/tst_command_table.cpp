// SPDX-License-Identifier: GPL-3.0-or-later
// Every row of the command table through the core against the simulated controller: the frames
// on the line are the row's composer's, the frame reader reads each back as the form the row
// means, the simulator takes each, and a query's answer is parsed as the simulator holds it.
#include "command_handlers.h"
#include "command_table.h"
#include "frame_reader.h"
#include "recording_window.h"
#include "scripted_console.h"
#include "scripted_device.h"
#include "simulated_controller.h"

#include <QTest>

#include <algorithm>
#include <set>

using namespace drova;
using namespace drova::test;

namespace {

// The line as fast as it goes, so that each answer is there as soon as its frame is.
constexpr int kInstantLine = 0;

struct Fixture : ScriptedConsole
{
    SimulatedController controller{lineOptions()};
    std::vector<std::string> outcomes;

    static SimulatorOptions lineOptions()
    {
        SimulatorOptions options;
        options.lineRateBaud = kInstantLine;
        return options;
    }

    Fixture()
    {
        controller.setFrameLog([this](std::string_view, std::size_t, std::string_view outcome) {
            outcomes.emplace_back(outcome);
        });
        device.onWrite = [this](const std::string &frame) {
            device.queue(controller.receive(frame, clock.now));
        };
    }
};

std::string terminated(const Command &command)
{
    return command.text + char(command.terminator);
}

} // namespace

class TestCommandTable : public QObject
{
    Q_OBJECT

private slots:
    void everyRowThroughTheCore_data();
    void everyRowThroughTheCore();
    void everyButtonHasOneRow();
};

void TestCommandTable::everyRowThroughTheCore_data()
{
    QTest::addColumn<int>("row");
    const auto table = commandTable();
    for (std::size_t row = 0; row < table.size(); ++row)
        QTest::newRow(table[row].function.data()) << static_cast<int>(row);
}

void TestCommandTable::everyRowThroughTheCore()
{
    QFETCH(int, row);
    const CommandRow &command = commandTable()[static_cast<std::size_t>(row)];
    Fixture f;
    // The window's start values, the last choice of each radio group and numbers of its own.
    CommandValues values = startValues(command.inputs, f.console.state);
    for (std::size_t i = 0; i < command.inputs.size(); ++i) {
        const CommandInput &input = command.inputs[i];
        if (input.type == InputType::Choice)
            values[i] = input.firstValue + static_cast<int32_t>(input.items.size()) - 1;
        else if (input.type == InputType::Number)
            values[i] = std::max(input.low, std::min(input.high, 1000 + static_cast<int32_t>(i)));
    }
    const std::vector<Command> expected = command.compose(values, f.console.state);
    QVERIFY(!expected.empty());

    const CommandResult result = f.handlers.run(command.id, values);

    QVERIFY(result.ran);
    QCOMPARE(result.exchanges.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(result.exchanges[i].frame, terminated(expected[i]));
        QCOMPARE(f.device.frames[i], terminated(expected[i]));
        QCOMPARE(result.exchanges[i].outcome, Outcome::Acknowledged);
        // The reader takes back what the composer wrote, and the simulator took it as that.
        const auto read = readFrame(withoutTerminators(result.exchanges[i].frame));
        QVERIFY(read && read->wellFormed);
        QVERIFY2(!f.outcomes[i].starts_with("refused"), f.outcomes[i].c_str());
    }
    for (std::size_t i = 0; i < command.inputs.size(); ++i) {
        if (const auto field = command.inputs[i].stored)
            QCOMPARE(f.console.state.*field, values[i]);
    }

    QCOMPARE(result.shown.has_value(), command.isQuery());
    switch (command.id) {
    case CommandId::VersionQuery:
        QCOMPARE(result.version, std::string(kSimVersion));
        break;
    case CommandId::StatusQuery:
        QCOMPARE(result.status, StatusReply{});
        break;
    case CommandId::PositionQuery:
        QCOMPARE(result.position, int64_t{0});
        break;
    default:
        QVERIFY(!result.version && !result.status && !result.position);
    }
}

void TestCommandTable::everyButtonHasOneRow()
{
    std::set<std::string_view> buttons;
    std::set<std::string_view> functions;
    for (const CommandRow &row : commandTable()) {
        QVERIFY(buttons.insert(row.button).second);
        QVERIFY(functions.insert(row.function).second);
        QCOMPARE(&commandRow(row.id), &row);
    }
}

QTEST_GUILESS_MAIN(TestCommandTable)
#include "tst_command_table.moc"
