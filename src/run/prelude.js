// SPDX-License-Identifier: GPL-3.0-or-later
// The prelude of every script: defines the script's global functions and returns the
// runner's helpers. Promise is the engine's own with one addition: each promise the script makes records its rejection until a
// handler is attached, so that a rejection that nobody handles is reported. A thenable that
// resolves such a promise is followed through functions of the same kind, so that its rejection
// is recorded too.
(function (global, runner) {
    var NativePromise = global.Promise;
    var states = new WeakMap();
    var rejections = [];

    function isObject(value) {
        return value !== null && (typeof value === "object" || typeof value === "function");
    }
    function describe(value) {
        try {
            return value instanceof Error ? value.name + ": " + value.message
                                          : "exception: " + String(value);
        } catch (e) {
            return "exception: a value that cannot be shown";
        }
    }
    function stackOf(value) {
        try {
            return value instanceof Error ? String(value.stack) : "";
        } catch (e) {
            return "";
        }
    }

    // Calls `start(onValue, onReason)` with two functions of which only the first call counts,
    // and which hand on to `takeValue` or `takeReason`; a throw of `start` before either is a
    // reason.
    function settleOnce(start, takeValue, takeReason) {
        var settled = false;
        function once(take) {
            return function (argument) {
                if (!settled) {
                    settled = true;
                    take(argument);
                }
            };
        }
        try {
            start(once(takeValue), once(takeReason));
        } catch (e) {
            once(takeReason)(e);
        }
    }

    class Promise extends NativePromise {
        constructor(executor) {
            if (typeof executor !== "function")
                throw new TypeError("Promise: the executor must be a function");
            var state = {handled: false, reason: undefined};
            super(function (resolve, reject) {
                function rejectRecorded(reason) {
                    state.reason = reason;
                    rejections.push(state);
                    reject(reason);
                }
                function follow(value) {
                    var then;
                    try {
                        then = isObject(value) ? value.then : undefined;
                    } catch (e) {
                        rejectRecorded(e);
                        return;
                    }
                    if (typeof then !== "function") {
                        resolve(value);
                        return;
                    }
                    NativePromise.resolve().then(function () {
                        settleOnce(function (onValue, onReason) {
                            then.call(value, onValue, onReason);
                        }, follow, rejectRecorded);
                    });
                }
                settleOnce(executor, follow, rejectRecorded);
            });
            states.set(this, state);
        }
        then(onFulfilled, onRejected) {
            var state = states.get(this);
            if (state)
                state.handled = true;
            return super.then(onFulfilled, onRejected);
        }
    }
    global.Promise = Promise;

    // Only a plain function is a test: a generator function's body runs only when something
    // iterates what it returns, and an async function is refused as well.
    var notPlain = {
        "[object GeneratorFunction]": "a generator function, whose body would never run",
        "[object AsyncGeneratorFunction]": "an async generator function, whose body would never run",
        "[object AsyncFunction]": "an async function; return a promise instead"
    };
    function checkPlain(what, fn) {
        if (typeof fn !== "function")
            throw new TypeError(what + ": fn must be a function");
        var kind = Object.prototype.toString.call(fn);
        if (notPlain.hasOwnProperty(kind))
            throw new TypeError(what + ": fn must be a plain function, not " + notPlain[kind]);
    }
    function isGenerator(value) {
        var kind = Object.prototype.toString.call(value);
        return kind === "[object Generator]" || kind === "[object AsyncGenerator]";
    }

    global.test = function (name, fn, options) {
        checkPlain("test", fn);
        runner.addTest(String(name), fn, new Error().stack, options);
    };
    global.teardown = function (fn) {
        checkPlain("teardown", fn);
        runner.addTeardown(fn);
    };
    global.expect = function (condition, message) {
        if (!condition) {
            runner.fail(false, message === undefined ? "expectation failed" : String(message),
                        new Error().stack, 0);
        }
    };
    global.log = function (text) {
        runner.log(String(text));
    };
    global.measure = function (name, value, limits) {
        return runner.measure(name, value, limits, new Error().stack);
    };
    global.prompt = function (text, options) {
        return runner.prompt(text, options, new Error().stack);
    };
    global.message = function (text) {
        runner.message(text);
    };
    // The unit under test: its serial number may be set, the rest is read only; any other
    // name is a typing error, which a plain object would take without a word.
    var unitKeys = ["serial", "port", "station", "operator"];
    var unitFields = {};
    unitKeys.forEach(function (key) {
        Object.defineProperty(unitFields, key, {
            enumerable: true,
            configurable: true,
            get: function () { return runner.unitField(key); }
        });
    });
    function refuseUnitChange(key) {
        throw new TypeError(unitKeys.indexOf(key) >= 0
                            ? "unit." + String(key) + " cannot be set"
                            : "unit has no '" + String(key) + "' (it has " + unitKeys.join(", ")
                              + ")");
    }
    global.unit = new Proxy(unitFields, {
        set: function (target, key, value) {
            if (key !== "serial")
                refuseUnitChange(key);
            runner.setSerial(value);
            return true;
        },
        defineProperty: function (target, key) {
            refuseUnitChange(key);
        },
        deleteProperty: function (target, key) {
            refuseUnitChange(key);
        }
    });
    function write() {
        var parts = [];
        for (var i = 0; i < arguments.length; ++i)
            parts.push(String(arguments[i]));
        runner.log(parts.join(" "));
    }
    global.console = {log: write, warn: write, error: write};

    function report(prefix, value, line) {
        runner.fail(true, prefix + describe(value), stackOf(value), line);
    }
    return {
        // Calls fn; true when it returned a promise, whose end is reported to the runner.
        run: function (fn, line) {
            var result;
            var then;
            try {
                result = fn();
                // A generator function behind a bound or a plain function: its body never ran.
                if (isGenerator(result))
                    throw new TypeError("the function returned a generator, whose body never ran");
                then = isObject(result) ? result.then : undefined;
            } catch (e) {
                report("", e, line);
                return false;
            }
            if (typeof then !== "function")
                return false;
            try {
                then.call(result, function () {
                    runner.settled();
                }, function (reason) {
                    report("rejected: ", reason, line);
                    runner.settled();
                });
            } catch (e) {
                report("", e, line);
                return false;
            }
            return true;
        },
        // Reports the rejections that no handler took since the last call.
        reportUnhandled: function (line) {
            var recorded = rejections;
            rejections = [];
            for (var i = 0; i < recorded.length; ++i) {
                if (!recorded[i].handled)
                    report("unhandled rejection: ", recorded[i].reason, line);
            }
        }
    };
})
