// SPDX-License-Identifier: GPL-3.0-or-later
// End-of-line test of a DROVA controller: every value that decides the verdict is measured
// against its limits and kept in the unit's record.
//   drova-run --simulate examples/eol.js
// At the station, four units at once, a record each:
//   drova-run --unit COM1=/dev/ttyUSB0 --unit COM2=/dev/ttyUSB1 --unit COM3=/dev/ttyUSB2 \
//       --unit COM4=/dev/ttyUSB3 --serial 4711 --serial 4712 --serial 4713 --serial 4714 \
//       --station line-3 --operator "E. Keller" --record /srv/eol/records \
//       --junit eol.xml examples/eol.js

var FIRMWARE = ["SIM-1.0"];
// The longest acknowledgment a good unit takes, in ms.
var ACKNOWLEDGMENT_MS = 500;
var TRAVEL_STEPS = 400;
var TRAVEL_TOLERANCE = 2;
// How long a move of TRAVEL_STEPS may take to show in the position, in ms.
var MOVE_MS = 3000;

// Whatever ended the run (a failure, a time-out, Ctrl+C), the axes are left halted.
teardown(function () {
    halt();
});

// The command's outcome and how long its acknowledgment took, both against their limits.
function acknowledged(name, exchange) {
    measure(name + " wait", exchange.waitMs, {min: 0, max: ACKNOWLEDGMENT_MS, unit: "ms"});
    return measure(name + " outcome", exchange.outcome, {equals: "acknowledged"});
}

// The axis's position once it reads `steps`, or the last reading after `ms`.
function settledPosition(axis, steps, ms) {
    var end = Date.now() + ms;
    var reading;
    for (;;) {
        reading = Number(position(axis).value);
        if (reading === steps || Date.now() >= end)
            return reading;
        sleep(50);
    }
}

// The measurements that the record must hold: one not taken fails the test.
test("identify the unit", function () {
    var answer = version();
    acknowledged("version", answer);
    measure("firmware", answer.value, {oneOf: FIRMWARE});
    // A unit without --serial is named by its port; a label scanner's input would go here.
    log("unit " + (unit.serial || "without a serial number") + " on " + unit.port);
}, {measurements: ["version wait", "version outcome", "firmware"]});

test("reference run", function () {
    acknowledged("reference run", referenceRun());
    measure("X after the reference run", settledPosition("X", 0, MOVE_MS), {equals: 0,
                                                                             unit: "steps"});
});

test("travel on X", function () {
    acknowledged("vector", vector(TRAVEL_STEPS, 0, 0));
    measure("X travel", settledPosition("X", TRAVEL_STEPS, MOVE_MS), {
        min: TRAVEL_STEPS - TRAVEL_TOLERANCE,
        max: TRAVEL_STEPS + TRAVEL_TOLERANCE,
        unit: "steps"
    });
});

test("halt", function () {
    acknowledged("halt", halt());
});
