#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The station view's page in headless Chromium: each unit's serial number, its verdict and its
# failed measurement are in the DOM; the start with a scanned serial number begins the next run;
# a prompt is answered from its dialog. With --screenshot FILE, also a picture of the page at
# 1280x800. Exits 77 (skipped) only where Chromium cannot start at all.
import argparse
import subprocess
import sys
import tempfile

SKIP = 77
WAIT_S = 20


def start_browser(user_data_dir):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-dev-shm-usage", "--window-size=1280,800",
                     f"--user-data-dir={user_data_dir}", "--lang=de-DE"):
        options.add_argument(argument)
    # A German operator's browser.
    options.add_experimental_option("prefs", {"intl.accept_languages": "de-DE,de"})
    try:
        browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    except Exception as error:  # Chromium or its driver missing, or it cannot start here
        print(f"skip: Chromium does not start: {error}")
        sys.exit(SKIP)
    # The station's screen: 1280x800 of page, whatever the window around it takes.
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 1280, "height": 800, "deviceScaleFactor": 1,
                             "mobile": False})
    return browser


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("player")
    parser.add_argument("--screenshot")
    arguments = parser.parse_args()

    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait

    player = subprocess.Popen([arguments.player], stdout=subprocess.PIPE, text=True)
    try:
        url = player.stdout.readline().strip()
        assert url.startswith("http://127.0.0.1:"), url
        with tempfile.TemporaryDirectory() as user_data_dir:
            browser = start_browser(user_data_dir)
            try:
                check_page(browser, url, By, Keys, WebDriverWait, arguments.screenshot)
            finally:
                browser.quit()
    finally:
        player.terminate()
        player.wait()
    print("ok: the page shows the units, starts the next run and answers its prompt")


def cards(browser, By):
    return [{"serial": card.find_element(By.CLASS_NAME, "serial").text,
             "verdict": card.find_element(By.CLASS_NAME, "verdict").text,
             "failed": [row.text for row in card.find_elements(By.CSS_SELECTOR, "tr.failed")]}
            for card in browser.find_elements(By.CLASS_NAME, "card")]


def check_first_run(browser, wait, By):
    """Run 1 of both stations, ended: four units by their serial numbers, COM2's travel failed."""
    wait.until(lambda b: b.find_element(By.ID, "phase").text == "Lauf beendet")
    shown = cards(browser, By)
    assert [card["serial"] for card in shown] == ["4711", "4712", "4713", "4714"], shown
    assert [card["verdict"] for card in shown] == ["BESTANDEN", "FEHLER", "BESTANDEN", "BESTANDEN"], shown
    assert not shown[0]["failed"], shown
    failed = shown[1]["failed"]
    assert any("X travel" in row and "395 steps" in row and "398 bis 402" in row
               for row in failed), failed


def check_page(browser, url, By, Keys, WebDriverWait, screenshot):
    wait = WebDriverWait(browser, WAIT_S)
    browser.get(url)
    check_first_run(browser, wait, By)
    if screenshot:
        browser.save_screenshot(screenshot)

    # A scanner types each serial number and ends with Enter; the last Enter starts the run.
    fields = browser.find_elements(By.CSS_SELECTOR, "#serials input")
    assert len(fields) == 4, len(fields)
    for index, field in enumerate(fields[:-1]):
        field.send_keys(f"SN-{index + 1}", Keys.ENTER)
    fields[-1].send_keys("SN-4")
    browser.find_element(By.ID, "start").click()
    wait.until(lambda b: b.find_element(By.ID, "run").text == "Lauf 2")
    assert browser.find_element(By.ID, "start").get_attribute("disabled"), "start not disabled"
    wait.until(lambda b: b.find_element(By.ID, "prompt").is_displayed())
    assert browser.find_element(By.ID, "prompt-text").text == "Deckel geschlossen?"
    browser.find_element(By.CSS_SELECTOR, "#prompt-buttons button.yes").click()
    wait.until(lambda b: b.find_element(By.ID, "phase").text == "Lauf beendet")
    assert not browser.find_element(By.ID, "prompt").is_displayed()
    shown = cards(browser, By)
    assert [card["serial"] for card in shown] == ["SN-1", "SN-2", "SN-3", "SN-4"], shown
    assert shown[0]["verdict"] == "BESTANDEN", shown

    browser.get(url + "?lang=en")
    wait.until(lambda b: b.find_element(By.ID, "phase").text == "run ended")
    assert cards(browser, By)[1]["verdict"] == "FAILED"


if __name__ == "__main__":
    main()
