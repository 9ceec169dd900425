// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the simulated controller: answers that leave late (a fault option), and faults
// switched while the script runs (the simulator object).
//   drova-run --simulate --fault-delay 200 examples/fault.js
// Each command that meets a fault says so with `allow`: without it, the fault fails the test.

test("answers come late but are acknowledged", function () {
    var late = startSpeed(200);
    expect(late.outcome === "acknowledged", "outcome " + late.outcome);
    expect(late.waitMs >= 200 && late.waitMs < 3000, "waited " + late.waitMs + " ms");
    simulator.fault("delay", 0);
    var prompt = startSpeed(200);
    expect(prompt.waitMs < 200, "without the delay waited " + prompt.waitMs + " ms");
});

test("one reply garbled", function () {
    simulator.fault("garble");
    var garbled = startSpeed(200, {allow: ["wrong reply"]});
    expect(garbled.reply !== "OK\r", "the reply was not garbled");
    expect(garbled.reply.slice(-1) === "\r", "garbage without its CR: " + JSON.stringify(garbled.reply));
    expect(startSpeed(200).reply === "OK\r", "the next reply was garbled too");
});

test("a silence switched on and off again", function () {
    simulator.fault("silent", 10000);
    var silent = startSpeed(200, {allow: ["no acknowledgment"]});
    expect(silent.outcome === "no acknowledgment", "outcome " + silent.outcome);
    expect(silent.waitMs >= 3000, "waited " + silent.waitMs + " ms");
    simulator.fault("silent", 0);
    expect(startSpeed(200).reply === "OK\r", "no answer after the silence");
});

test("vectors refused on demand", function () {
    simulator.fault("refuse", true);
    expect(vector(1, 0, 0, {allow: ["refused"]}).reply === "ERR\r", "a vector was taken");
    simulator.fault("refuse", false);
    expect(vector(1, 0, 0).reply === "OK\r", "a vector was refused");
    stop();
});

test("a wrong switch fails the test", function () {
    var error = "";
    try {
        simulator.fault("melt", 1);
    } catch (e) {
        error = e.message;
    }
    expect(error.indexOf("simulator.fault: ") === 0, "no error for a wrong switch: " + error);
});
