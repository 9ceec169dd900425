// SPDX-License-Identifier: GPL-3.0-or-later
// A controller that sends garbage: 3 to 6 bytes, among them a 0x00 and a byte from 0x80 up,
// before every answer, and garbage alone in place of every fourth answer.
//   drova-run --simulate --fault-garbage examples/garbage.js

test("garbage before the answers is kept, byte for byte", function () {
    var answered = 0;
    var replaced = 0;
    for (var i = 0; i < 4; ++i) {
        // Garbage before the OK is a wrong reply, garbage alone has no CR: both are expected.
        var exchange = startSpeed(200, {allow: ["wrong reply", "no CR"]});
        var ok = exchange.reply.slice(-3) === "OK\r";
        if (ok)
            ++answered;
        else
            ++replaced;
        expect(exchange.reply.indexOf("\x00") >= 0, "no 0x00 in " + JSON.stringify(exchange.reply));
        expect(/[\x80-\xff]/.test(exchange.reply), "no byte from 0x80 up in " + JSON.stringify(exchange.reply));
        // Garbage before the OK makes it no acknowledgment; garbage alone has no CR: the wait
        // ends after 3 s of silence.
        expect(exchange.outcome === (ok ? "wrong reply" : "no CR"), "outcome " + exchange.outcome);
        expect(ok || exchange.waitMs >= 3000, "garbage alone ended the wait after " + exchange.waitMs + " ms");
    }
    expect(answered === 3 && replaced === 1, answered + " answered, " + replaced + " replaced");
});

test("a query answered with garbage first is not parsed", function () {
    var answer = version({allow: ["wrong reply"]});
    expect(answer.reply.indexOf("@V,SIM-1.0\r") > 0, "reply " + JSON.stringify(answer.reply));
    expect(answer.text === "", "Panel2 took " + JSON.stringify(answer.text));
});

