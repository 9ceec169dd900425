// SPDX-License-Identifier: GPL-3.0-or-later
// The station view's page: follows the run through the event stream, shows each unit's verdict
// with what failed, starts the next run, and answers the script's prompts.
"use strict";

const TEXTS = {
    de: {
        title: "Prüfstation", run: "Lauf", idle: "bereit", running: "Lauf läuft",
        done: "Lauf beendet", online: "verbunden", offline: "keine Verbindung", start: "Start",
        serial: "Seriennummer", tests: "Tests", measurements: "Messwerte", log: "Protokoll",
        problems: "Fehler", busy: "Ein Lauf läuft bereits.", refused: "Start abgelehnt: ",
        noSerial: "(keine Seriennummer)", answer: "OK", yes: "Ja", no: "Nein",
        unitState: {"": "läuft", pass: "BESTANDEN", fail: "FEHLER", error: "FEHLER",
                    timeout: "FEHLER", aborted: "ABGEBROCHEN", waiting: "bereit"},
        testState: {"": "läuft", pass: "bestanden", fail: "fehlgeschlagen", error: "Fehler",
                    timeout: "Zeitüberschreitung", skipped: "übersprungen"},
        deviceLost: "Gerät getrennt", deviceBack: "Gerät wieder da",
        between: (min, max) => `Grenzen ${min} bis ${max}`, atLeast: (min) => `mindestens ${min}`,
        atMost: (max) => `höchstens ${max}`, equals: (value) => `erwartet ${value}`,
        oneOf: (values) => `eins von ${values}`, more: (count) => `und ${count} weitere`,
    },
    en: {
        title: "Test station", run: "Run", idle: "ready", running: "running", done: "run ended",
        online: "connected", offline: "not connected", start: "Start", serial: "Serial number",
        tests: "Tests", measurements: "Measurements", log: "Log", problems: "Failures",
        busy: "A run is going.", refused: "Start refused: ", noSerial: "(no serial number)",
        answer: "OK", yes: "Yes", no: "No",
        unitState: {"": "running", pass: "PASSED", fail: "FAILED", error: "FAILED",
                    timeout: "FAILED", aborted: "ABORTED", waiting: "ready"},
        testState: {"": "running", pass: "passed", fail: "failed", error: "error",
                    timeout: "timed out", skipped: "skipped"},
        deviceLost: "device lost", deviceBack: "device back",
        between: (min, max) => `limits ${min} to ${max}`, atLeast: (min) => `at least ${min}`,
        atMost: (max) => `at most ${max}`, equals: (value) => `expected ${value}`,
        oneOf: (values) => `one of ${values}`, more: (count) => `and ${count} more`,
    },
};
const MAX_LOG_LINES = 200;
const RECONNECT_MS = 1000;
const TOKEN_KEY = "drova-station-token";

const params = new URLSearchParams(location.search);
const languages = params.has("lang") ? [params.get("lang")] : (navigator.languages || []);
const T = String(languages[0] || "de").toLowerCase().startsWith("en") ? TEXTS.en : TEXTS.de;

// The token comes once in the address and stays for the session, out of the address bar.
if (params.has("token")) {
    sessionStorage.setItem(TOKEN_KEY, params.get("token"));
    params.delete("token");
    const rest = params.toString();
    history.replaceState(null, "", location.pathname + (rest ? "?" + rest : ""));
}
const token = sessionStorage.getItem(TOKEN_KEY) || "";

let station = {state: "idle", run: 0, script: "", units: [], prompts: []};
let nextSeq = 0;
let startAsked = false;
let shownPrompt = null;
let drawing = false;

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className)
        made.className = className;
    if (text !== undefined)
        made.textContent = text;
    return made;
}

function api(path, body) {
    const headers = {"Content-Type": "application/json"};
    if (token)
        headers.Authorization = "Bearer " + token;
    return fetch(path, {method: body === undefined ? "GET" : "POST", headers,
                        body: body === undefined ? undefined : JSON.stringify(body)});
}

function hex(text) {
    return Array.from(new TextEncoder().encode(text), (b) => b.toString(16).padStart(2, "0"))
        .join("");
}

// The event stream: a snapshot first, then every event in order; a gap starts over.
function connect() {
    const protocols = token ? ["drova-station", "drova-token." + hex(token)] : [];
    const socket = new WebSocket(`ws://${location.host}/api/events`, protocols);
    socket.onopen = () => showConnection(true);
    socket.onmessage = (event) => {
        const message = JSON.parse(event.data);
        if (message.type === "snapshot") {
            station = message;
            nextSeq = message.seq + 1;
        } else if (message.seq !== nextSeq) {
            socket.close();
            return;
        } else {
            apply(message);
            ++nextSeq;
        }
        draw();
    };
    socket.onclose = () => {
        showConnection(false);
        setTimeout(connect, RECONNECT_MS);
    };
}

function showConnection(online) {
    const shown = $("connection");
    shown.textContent = online ? T.online : T.offline;
    shown.className = online ? "online" : "offline";
}

function unitAt(index) {
    while (station.units.length <= index)
        station.units.push({port: "", serial: "", outcome: "", planned: 0, tests: [], log: [],
                            errors: []});
    return station.units[index];
}

function testAt(unit, number) {
    const index = number > 0 ? number - 1 : Math.max(0, unit.tests.length - 1);
    if (!unit.tests[index])
        unit.tests[index] = {name: "", outcome: "", seconds: 0, measurements: [], failures: []};
    return unit.tests[index];
}

function apply(message) {
    switch (message.type) {
    case "runStarted":
        Object.assign(station, {state: "running", run: message.run, script: message.script});
        station.units = message.units.map((unit) =>
            ({port: unit.port, serial: unit.serial, outcome: "", planned: 0, tests: [], log: [],
              errors: []}));
        station.errors = [];
        startAsked = false;
        break;
    case "unitIdentified":
        Object.assign(unitAt(message.unit), {port: message.port, serial: message.serial});
        break;
    case "planned":
        unitAt(message.unit).planned = message.count;
        break;
    case "stopped":
        unitAt(message.unit).errors.push(message.reason);
        break;
    case "runStopped":
        station.errors = (station.errors || []).concat([message.reason]);
        break;
    case "testBegun":
        unitAt(message.unit).tests[message.number - 1] =
            {name: message.name, outcome: "", seconds: 0, measurements: [], failures: []};
        break;
    case "measurement":
        testAt(unitAt(message.unit), message.number).measurements.push(message.measurement);
        break;
    case "log":
    case "message":
    case "lineEvent": {
        const log = unitAt(message.unit).log;
        log.push({kind: message.kind, text: message.text});
        if (log.length > MAX_LOG_LINES)
            log.shift();
        break;
    }
    case "testEnded":
        unitAt(message.unit).tests[message.number - 1] = message.test;
        break;
    case "unitEnded":
        Object.assign(unitAt(message.unit), {port: message.port, serial: message.serial,
                      outcome: message.outcome, tests: message.tests, errors: message.errors});
        break;
    case "runEnded":
        station.state = "done";
        break;
    case "prompt":
        station.prompts.push(message.prompt);
        break;
    case "promptAnswered":
    case "promptWithdrawn":
        station.prompts = station.prompts.filter((prompt) => prompt.id !== message.id);
        break;
    }
}

// One drawing a frame, however many events came.
function draw() {
    if (drawing)
        return;
    drawing = true;
    requestAnimationFrame(() => {
        drawing = false;
        drawBar();
        drawSerials();
        drawUnits();
        drawPrompt();
    });
}

function drawBar() {
    $("run").textContent = station.run > 0 ? `${T.run} ${station.run}` : "";
    $("script").textContent = station.script || "";
    $("phase").textContent = T[station.state] || "";
    $("run-errors").textContent = (station.errors || []).join(" · ");
    $("start").disabled = station.state === "running" || startAsked;
}

// A field per unit for its serial number; a scanner's Enter goes on to the next, and on the
// last one starts the run.
function drawSerials() {
    const ports = station.units.map((unit) => unit.port);
    const box = $("serials");
    if (box.dataset.ports === ports.join(","))
        return;
    box.dataset.ports = ports.join(",");
    box.replaceChildren();
    ports.forEach((port, index) => {
        const label = element("label", "", `${port} – ${T.serial}`);
        const field = element("input");
        field.autocomplete = "off";
        field.dataset.unit = index;
        field.addEventListener("keydown", (event) => {
            if (event.key !== "Enter")
                return;
            event.preventDefault();
            const next = box.querySelector(`input[data-unit="${index + 1}"]`);
            if (next)
                next.focus();
            else
                start();
        });
        label.append(field);
        box.append(label);
    });
    const first = box.querySelector("input");
    if (first)
        first.focus();
}

function limitsText(limits) {
    if (limits.min !== undefined && limits.max !== undefined)
        return T.between(limits.min, limits.max);
    if (limits.min !== undefined)
        return T.atLeast(limits.min);
    if (limits.max !== undefined)
        return T.atMost(limits.max);
    if (limits.equals !== undefined)
        return T.equals(JSON.stringify(limits.equals));
    if (limits.oneOf !== undefined)
        return T.oneOf(limits.oneOf.map((value) => JSON.stringify(value)).join(", "));
    return "";
}

function measurementRow(measurement) {
    const row = element("tr", measurement.verdict !== "pass" ? "failed" : "");
    const value = typeof measurement.value === "string" ? JSON.stringify(measurement.value)
                                                        : String(measurement.value);
    row.append(element("td", "", measurement.name),
               element("td", "number", value + (measurement.unit ? " " + measurement.unit : "")),
               element("td", "", limitsText(measurement.limits || {})));
    return row;
}

function unitCard(unit) {
    const outcome = unit.outcome || (station.state === "running" ? "" : "waiting");
    const kind = {"": "running", pass: "pass", fail: "fail", error: "fail", timeout: "fail",
                  aborted: "aborted"}[outcome] || "";
    const card = element("section", "card " + kind);
    const identity = element("div", "identity");
    identity.append(element("span", "port", unit.port),
                    element("span", "serial", unit.serial || T.noSerial));
    card.append(identity, element("div", "verdict", T.unitState[outcome]));

    const problems = (unit.errors || []).slice();
    const done = unit.tests.filter((test) => test && test.outcome).length;
    if (outcome === "" && unit.planned > 0)
        identity.append(element("span", "progress", `${done} / ${unit.planned}`));
    const measurements = [];
    for (const test of unit.tests.filter(Boolean)) {
        for (const failure of test.failures || [])
            problems.push(`${test.name}: ${failure}`);
        measurements.push(...test.measurements);
    }
    const failedFirst = measurements.filter((m) => m.verdict !== "pass")
        .concat(measurements.filter((m) => m.verdict === "pass"));
    if (problems.length > 0) {
        const list = element("ul", "problems");
        list.append(...problems.slice(0, 4).map((text) => element("li", "", text)));
        if (problems.length > 4)
            list.append(element("li", "", T.more(problems.length - 4)));
        card.append(element("h2", "", T.problems), list);
    }
    if (failedFirst.length > 0) {
        const table = element("table", "measurements");
        table.append(...failedFirst.map(measurementRow));
        card.append(element("h2", "", T.measurements), table);
    }
    const tests = element("table", "tests");
    for (const test of unit.tests.filter(Boolean)) {
        const row = element("tr", ["fail", "error", "timeout"].includes(test.outcome) ? "failed"
                                                                                       : "");
        row.append(element("td", "", test.name),
                   element("td", "", T.testState[test.outcome] || test.outcome),
                   element("td", "number", test.outcome ? `${test.seconds.toFixed(2)} s` : ""));
        tests.append(row);
    }
    card.append(element("h2", "", T.tests), tests);
    if (unit.log.length > 0) {
        const log = element("ol", "log");
        for (const line of unit.log) {
            const shown = line.kind === "deviceLost" || line.kind === "deviceBack"
                ? T[line.kind] + (line.text ? `: ${line.text}` : "") : line.text;
            log.append(element("li", line.kind, shown));
        }
        card.append(element("h2", "", T.log), log);
        requestAnimationFrame(() => { log.scrollTop = log.scrollHeight; });
    }
    return card;
}

function drawUnits() {
    const units = $("units");
    units.style.setProperty("--columns", station.units.length > 1 ? 2 : 1);
    units.replaceChildren(...station.units.map(unitCard));
}

function drawPrompt() {
    const prompt = station.prompts[0] || null;
    const overlay = $("prompt");
    if ((prompt && prompt.id) === (shownPrompt && shownPrompt.id))
        return;
    shownPrompt = prompt;
    overlay.hidden = !prompt;
    if (!prompt)
        return;
    $("prompt-unit").textContent = prompt.port;
    $("prompt-text").textContent = prompt.text;
    $("prompt-note").textContent = "";
    const input = $("prompt-input");
    input.value = "";
    input.hidden = prompt.input !== "text";
    const buttons = $("prompt-buttons");
    buttons.replaceChildren();
    const button = (text, className, answer) => {
        const made = element("button", className, text);
        made.type = "button";
        made.addEventListener("click", () => answerPrompt(prompt, answer()));
        buttons.append(made);
        return made;
    };
    if (prompt.input === "confirm") {
        button(T.yes, "yes", () => true).focus();
        button(T.no, "no", () => false);
    } else if (prompt.input === "choice") {
        prompt.choices.forEach((choice, index) => {
            const made = button(choice, "", () => choice);
            if (index === 0)
                made.focus();
        });
    } else {
        button(T.answer, "", () => input.value);
        input.focus();
    }
}

async function answerPrompt(prompt, answer) {
    const reply = await api(`/api/prompts/${prompt.id}`, {answer});
    if (!reply.ok && reply.status !== 404)
        $("prompt-note").textContent = (await reply.json()).error || reply.statusText;
}

async function start() {
    if ($("start").disabled)
        return;
    const fields = Array.from($("serials").querySelectorAll("input"));
    startAsked = true;
    drawBar();
    $("start-note").textContent = "";
    const reply = await api("/api/start", {serials: fields.map((field) => field.value.trim())});
    if (reply.status === 202) {
        fields.forEach((field) => { field.value = ""; });
        return;
    }
    startAsked = false;
    drawBar();
    $("start-note").textContent = reply.status === 409
        ? T.busy : T.refused + ((await reply.json()).error || reply.statusText);
}

document.documentElement.lang = T === TEXTS.en ? "en" : "de";
document.title = T.title;
$("title").textContent = T.title;
$("start").textContent = T.start;
$("start").addEventListener("click", start);
$("prompt-form").addEventListener("submit", (event) => {
    event.preventDefault();
    if (shownPrompt && shownPrompt.input === "text")
        answerPrompt(shownPrompt, $("prompt-input").value);
});
showConnection(false);
connect();
