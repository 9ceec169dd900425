// SPDX-License-Identifier: GPL-3.0-or-later
// Smoke test of every console command against the simulated controller:
//   drova-run --simulate examples/smoke.js
// Each command must go out as the window's button sends it and be acknowledged. A command that
// is not acknowledged fails its test by itself; the last argument's `allow` names the outcomes
// that a test expects besides ({allow: ["refused"]}).

function expectAcknowledged(exchange, frame) {
    expect(exchange.frame === frame,
           "sent " + JSON.stringify(exchange.frame) + ", expected " + JSON.stringify(frame));
    expect(exchange.outcome === "acknowledged", frame.trim() + ": " + exchange.outcome);
    expect(exchange.reply === "OK\r", frame.trim() + " answered " + JSON.stringify(exchange.reply));
}

function expectFrames(exchange, frames) {
    var sent = exchange.exchanges.map(function (e) { return e.frame; });
    expect(JSON.stringify(sent) === JSON.stringify(frames), "sent " + JSON.stringify(sent));
    exchange.exchanges.forEach(function (e) {
        expect(e.reply === "OK\r", JSON.stringify(e.frame) + " answered " + JSON.stringify(e.reply));
    });
}

test("reset to power-on values", function () {
    expectAcknowledged(reset(), "@R\r");
});

test("version query", function () {
    var answer = version();
    expect(answer.frame === "@V\r", "frame " + JSON.stringify(answer.frame));
    expect(answer.reply === "@V,SIM-1.0\r", "reply " + JSON.stringify(answer.reply));
    expect(answer.value === "SIM-1.0", "Panel2 shows " + JSON.stringify(answer.text));
});

test("status query at rest", function () {
    var answer = status();
    expect(answer.frame === "@X\r", "frame " + JSON.stringify(answer.frame));
    expect(answer.text === "0 - 0 - 0 - 0 - 0 - 0", "Panel1 shows " + JSON.stringify(answer.text));
});

test("parameter commands", function () {
    expectAcknowledged(startSpeed(200), "#S200\x01");
    expectFrames(endSpeed(600, 0), ["#E1,600,0\x01", "#E2,600,0\x01"]);
    expectFrames(brakeAngle(600, 5, {referenceRun: false}), ["#E1,600,5\x01"]);
    expectAcknowledged(rampLength(250), "#R250\x01");
    expectFrames(referenceOffset(25), ["#OX,25\r", "#OY,25\r", "#OZ,25\x01"]);
    expectFrames(referenceDirection("positive"), ["#DX,1,2,2,2\r", "#DY,1,2,2,2\r", "#DZ,1,2,2,2\x01"]);
    expectAcknowledged(signal(true), "A01\x01");
    expectAcknowledged(waitTime(0), "W0\x01");
    expectAcknowledged(zAxisMode("plotter"), "Z2\x01");
    expectAcknowledged(stepMode("full"), "F1\x01");
    expectAcknowledged(driveSignal("pbl"), "T0\x01");
});

test("vector moves and the positions they reach", function () {
    expectAcknowledged(vector(400, -25, 0), "L1,x400,y-25\x01");
    expectAcknowledged(vector(10, 20, 30, "absolute"), "L1,X10,Y20,Z30\x01");
    // Two moves at the simulator's default of four a second.
    sleep(800);
    expect(position("X").value === "10", "X at " + JSON.stringify(position("X").value));
    expect(position("Y").value === "20", "Y at " + JSON.stringify(position("Y").value));
    expect(position("Z").value === "30", "Z at " + JSON.stringify(position("Z").value));
});

test("reference run", function () {
    expectAcknowledged(referenceRun({y: false}), "$Hxz\x01");
    expectAcknowledged(referenceRun(), "$Hxyz\x01");
    sleep(800);
    expect(position("X").value === "0", "X at " + position("X").value);
});

test("motion control", function () {
    expectAcknowledged(vector(4000, 0, 0), "L1,x4000\x01");
    expectAcknowledged(pause(), "@A\r");
    expect(status().text.charAt(12) === "1", "paused flag in " + JSON.stringify(status().text));
    expectAcknowledged(resume(), "@C\r");
    expectAcknowledged(halt(), "@B\r");
    expectAcknowledged(stop(), "@S\r");
});

test("a frame of the script's own", function () {
    var answer = send("@V");
    expect(answer.frame === "@V\r", "frame " + JSON.stringify(answer.frame));
    expect(answer.reply.indexOf("@V,") === 0, "reply " + JSON.stringify(answer.reply));
    expectAcknowledged(send("#S300", "EOF"), "#S300\x01");
    // Strict by default: the refusal would fail the test; here it is what the test expects.
    expect(send("@Q", {allow: ["refused"]}).reply === "ERR\r", "an unknown command is refused");
});

test("a short stream at the window's pace", function () {
    var result = stream(5);
    expect(result.sent === 5 && result.acknowledged === 5,
           "sent " + result.sent + ", acknowledged " + result.acknowledged);
    expect(result.elapsedMs >= 400, "five vectors in " + result.elapsedMs + " ms");
    stop();
});
