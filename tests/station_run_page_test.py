#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The station view's page in headless Chromium against a real drova-run --serve --simulate on four
# units: each unit's serial number, its verdict and its failed measurement are in the DOM; a
# click on start begins the next run with the serial numbers typed in, whose prompt is answered
# from its dialog; run 1's report is kept beside run 2's. Exits 77 (skipped) only where Chromium
# cannot start at all.
import os
import signal
import subprocess
import sys
import tempfile

from station_page_test import cards, check_first_run, start_browser

WAIT_S = 30
SCRIPT = """
test("identify the unit", function () {
    measure("firmware", version().value, {oneOf: ["SIM-1.0"]});
});
test("travel on X", function () {
    measure("X travel", unit.port === "COM2" ? 395 : 400, {min: 398, max: 402, unit: "steps"});
});
test("lid", function () {
    if (unit.port === "COM1" && unit.serial === "SN-1")
        expect(prompt("Deckel geschlossen?") === true, "the lid is open");
});
"""


def start_station(drova_run, directory):
    script = os.path.join(directory, "eol.js")
    with open(script, "w", encoding="utf-8") as file:
        file.write(SCRIPT)
    arguments = [drova_run, "--serve", "127.0.0.1:0", "--simulate", "--junit", "eol.xml"]
    for unit in range(1, 5):
        arguments += ["--unit", f"COM{unit}", "--serial", f"471{unit}"]
    station = subprocess.Popen(arguments + [script], cwd=directory, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               env=dict(os.environ, XDG_DATA_HOME=os.path.join(directory, "data"),
                                        XDG_STATE_HOME=os.path.join(directory, "state")))
    said = "drova-run: station view at "
    for line in station.stderr:
        if line.startswith(said):
            return station, line[len(said):].strip()
    station.wait()
    raise AssertionError(f"drova-run said no address (exit status {station.returncode})")


def check_page(browser, url, directory):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    wait = WebDriverWait(browser, WAIT_S)
    browser.get(url)
    check_first_run(browser, wait, By)

    fields = browser.find_elements(By.CSS_SELECTOR, "#serials input")
    assert len(fields) == 4, len(fields)
    for index, field in enumerate(fields):
        field.send_keys(f"SN-{index + 1}")
    browser.find_element(By.ID, "start").click()
    wait.until(lambda b: b.find_element(By.ID, "run").text == "Lauf 2")
    wait.until(lambda b: b.find_element(By.ID, "prompt").is_displayed())
    assert browser.find_element(By.ID, "prompt-text").text == "Deckel geschlossen?"
    browser.find_element(By.CSS_SELECTOR, "#prompt-buttons button.yes").click()
    wait.until(lambda b: b.find_element(By.ID, "phase").text == "Lauf beendet")
    shown = cards(browser, By)
    assert [card["serial"] for card in shown] == ["SN-1", "SN-2", "SN-3", "SN-4"], shown
    assert [card["verdict"] for card in shown] == ["BESTANDEN", "FEHLER", "BESTANDEN", "BESTANDEN"], shown

    with open(os.path.join(directory, "eol.xml"), encoding="utf-8") as report:
        assert 'name="COM1 4711"' in report.read()
    with open(os.path.join(directory, "eol.run2.xml"), encoding="utf-8") as report:
        assert 'name="COM1 SN-1"' in report.read()


def main():
    drova_run = sys.argv[1]
    with tempfile.TemporaryDirectory() as directory:
        station, url = start_station(drova_run, directory)
        try:
            assert url.startswith("http://127.0.0.1:"), url
            with tempfile.TemporaryDirectory() as user_data_dir:
                browser = start_browser(user_data_dir)
                try:
                    check_page(browser, url, directory)
                finally:
                    browser.quit()
            station.send_signal(signal.SIGTERM)
            assert station.wait(WAIT_S) == 143, station.returncode
        finally:
            if station.poll() is None:
                station.kill()
                station.wait()
    print("ok: the page shows drova-run's units, starts its next run and answers its prompt")


if __name__ == "__main__":
    main()
