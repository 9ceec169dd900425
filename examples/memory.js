// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's command memory: it fills, refuses the vector beyond, and drains.
//   drova-run --simulate --memory 4 --rate 20 examples/memory.js
// Works with any memory size up to 99; small sizes and a fast rate keep the run short. The
// controller is paused while the memory fills, so that no move frees an entry meanwhile.

var entries = 0;

test("the memory fills, reporting 0x03 with the last entry", function () {
    reset();
    pause();
    var last;
    do {
        last = vector(1, 0, 0);
        ++entries;
    } while (last.memory !== "full" && entries < 100);
    expect(last.memory === "full", "no 0x03 after " + entries + " vectors");
    expect(last.reply === "OK\x03\r", "the filling vector answered " + JSON.stringify(last.reply));
    expect(memoryFull(), "the console does not know the memory full");
    log("memory full after " + entries + " vectors");
});

test("a vector beyond a full memory is refused", function () {
    var refused = vector(1, 0, 0, {allow: ["refused"]});
    expect(refused.reply === "ERR\x03\r", "answered " + JSON.stringify(refused.reply));
    expect(refused.memory === "full", "memory " + refused.memory);
});

test("the memory drains and reports 0x02", function () {
    resume();
    expect(waitEmpty(60000), "no 0x02 within 60 s");
    expect(!memoryFull(), "still full");
    expect(vector(1, 0, 0).reply === "OK\r", "a vector after the drain is not accepted");
    stop();
});

test("a stream paced by the acknowledgments goes through several full/empty cycles", function () {
    var result = stream(10 * entries, {pace: "ack"});
    expect(result.stopped === "done", "stopped: " + result.stopped);
    expect(result.sent === 10 * entries, "sent " + result.sent);
    expect(result.acknowledged === result.sent, "acknowledged " + result.acknowledged);
    expect(result.refused === 0, "refused " + result.refused);
    expect(result.sentWhileFull === 0, "sent while full " + result.sentWhileFull);
    expect(result.fullCycles >= 1, "full/empty cycles " + result.fullCycles);
    log(result.sent + " vectors in " + result.elapsedMs + " ms, " + result.fullCycles + " cycles");
    waitEmpty(60000);
    stop();
});
