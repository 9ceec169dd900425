// Every script function that talks to the controller, with the argument forms it takes and
// those it refuses; tst_golden_frames runs it with drova-run against the simulated controller
// and compares what it logs and what went out with script_frames.txt.

function shown(result) {
    if (typeof result !== "object" || result === null)
        return JSON.stringify(result);
    var kept = {};
    ["frame", "reply", "outcome", "endedBy", "memory", "stale", "text", "value"].forEach(
        function (key) {
            if (key in result)
                kept[key] = result[key];
        });
    if (result.exchanges !== undefined) {
        kept.exchanges = result.exchanges.map(function (e) {
            return [e.frame, e.reply, e.outcome, e.endedBy, e.memory];
        });
    }
    return JSON.stringify(kept);
}

function call(code) {
    try {
        log(code + " -> " + shown(eval(code)));
    } catch (e) {
        log(code + " !! " + e.name + ": " + e.message);
    }
}

test("every command", function () {
    [
        "reset()",
        "version()",
        "status()",
        "position('X')",
        "position('y')",
        "position(2)",
        "startSpeed(200)",
        "startSpeed(-15)",
        "startSpeed(' -15 Hz')",
        "startSpeed('+15hz')",
        "startSpeed(2147483647)",
        "startSpeed(-2147483648)",
        "startSpeed(-0)",
        "endSpeed(600, 0)",
        "endSpeed(700, 3, {vectorRun: false})",
        "endSpeed(700, 3, {referenceRun: false})",
        "endSpeed(700, 3, {vectorRun: false, referenceRun: false})",
        "brakeAngle(600, 5, {referenceRun: false})",
        "brakeAngle('650', '-5')",
        "rampLength(250)",
        "rampLength(' 300 ms ')",
        "referenceOffset(5)",
        "referenceOffset('-25')",
        "referenceDirection('positive')",
        "referenceDirection('negative')",
        "referenceDirection(1)",
        "referenceDirection(true)",
        "signal(true)",
        "signal('off')",
        "signal(1)",
        "waitTime(12)",
        "waitTime('40 ms')",
        "zAxisMode('plotter')",
        "zAxisMode(1)",
        "zAxisMode('3-axis')",
        "stepMode('full')",
        "stepMode(0)",
        "driveSignal('clock-direction')",
        "driveSignal('PBL')",
        "referenceRun()",
        "referenceRun({x: false, y: false})",
        "referenceRun({y: false})",
        "referenceRun({x: false, y: false, z: false})",
        "sleep(100)",
        "vector(400, 400, 400)",
        "vector(0, -25, 0)",
        "vector(0, 0, 0)",
        "vector(0, 0, 0, 'absolute')",
        "vector('-123456', '-123456', '-123456', 'absolute')",
        "vector(9999999, -999999, 0)",
        "vector(1, 2, 3, 'relative')",
        "sleep(100)",
        "status()",
        "position('X')",
        "position('Y')",
        "position('Z')",
        "pause()",
        "resume()",
        "halt()",
        "stop()",
        "send('@V')",
        "send('#S300', 'EOF')",
        "send('@Q', {allow: ['refused']})",
        "send('', {allow: ['refused']})",
        "reset()",
    ].forEach(call);
});

test("arguments refused", function () {
    [
        "vector(12345678, 0, 0)",
        "vector(-1234567, 0, 0)",
        "vector(1.5, 0, 0)",
        "vector(1, 2, 3, 'sideways')",
        "vector(1, 2)",
        "send('123456789012345678901234567890X')",
        "send('@\\x00V')",
        "send('\\u0100')",
        "send('@V', 'LF')",
        "send(5)",
        "position('W')",
        "position(3)",
        "position()",
        "startSpeed()",
        "startSpeed('fast')",
        "startSpeed('12 ms')",
        "startSpeed(2147483648)",
        "startSpeed(-2147483649)",
        "startSpeed(NaN)",
        "startSpeed(1.25)",
        "startSpeed(true)",
        "rampLength({})",
        "rampLength([])",
        "endSpeed(600)",
        "endSpeed(600, 0, {vector: true})",
        "endSpeed(600, 0, {vectorRun: 1})",
        "endSpeed(600, 0, 5)",
        "brakeAngle('x', 0)",
        "referenceOffset(null)",
        "referenceDirection('up')",
        "referenceDirection(2)",
        "signal('maybe')",
        "signal(-1)",
        "waitTime(-1.5)",
        "zAxisMode(0)",
        "zAxisMode(3)",
        "stepMode(2)",
        "stepMode('quarter')",
        "driveSignal(0.5)",
        "referenceRun({w: true})",
        "referenceRun({x: 'yes'})",
        "referenceRun(1)",
        "stream(-1)",
        "stream(1.5)",
        "stream(1, {pace: 'fast'})",
        "stream(1, {pace: 0})",
        "stream(1, {stallMs: -1})",
        "stream(1, {x: false, y: false, z: false})",
        "stream(1, {speed: 1})",
        "sleep('long')",
        "sleep(NaN)",
        "waitEmpty(-1)",
        "waitPortOpen('soon')",
    ].forEach(call);
});

test("stream", function () {
    var tally = stream(3, {pace: "ack", y: false});
    log("stream(3, {pace: 'ack', y: false}) -> " + JSON.stringify([tally.sent, tally.acknowledged,
        tally.refused, tally.noCr, tally.unacknowledged, tally.sentWhileFull, tally.stopped,
        tally.stale]));
    call("stop()");
    call("memoryFull()");
    call("portOpen()");
});
