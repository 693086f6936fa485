#!/usr/bin/python3
"""Drives the station's web page in headless Chromium as a user would: loads the page, types the
access password, waits for the live picture, logs in, switches detection on, and saves screenshots
of a desktop and a phone window. Prints what it saw as one JSON object; exits 1 when a step did
not happen (the JSON then says which)."""

import argparse
import json
import os
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def wait_for(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = condition()
        except Exception:  # the page may be between two states
            value = None
        if value:
            return value
        time.sleep(0.1)
    raise TimeoutError(what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--width", type=int, default=320)
    parser.add_argument("--height", type=int, default=240)
    parser.add_argument("--timeout", type=float, default=30)
    args = parser.parse_args()

    seen = {"steps": []}
    os.makedirs(args.screenshots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="web-page-profile-") as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--disable-extensions", "--window-size=1280,800",
                     "--user-data-dir=" + profile):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        driver.set_page_load_timeout(args.timeout)
        try:
            run(driver, args, seen)
            seen["ok"] = True
        except Exception as error:  # reported in the JSON for the test to show
            seen["ok"] = False
            seen["error"] = "%s: %s" % (type(error).__name__, error)
            try:
                driver.save_screenshot(os.path.join(args.screenshots, "failure.png"))
            except Exception:
                pass
        finally:
            driver.quit()
    print(json.dumps(seen, indent=1))
    return 0 if seen["ok"] else 1


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text.strip()


def run(driver, args, seen):
    def step(name):
        seen["steps"].append(name)

    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    driver.get(args.url)
    seen["title"] = driver.title
    step("loaded")

    field = driver.find_element(By.ID, "password")
    field.send_keys(args.password + Keys.ENTER)
    step("password typed")

    picture = driver.find_element(By.ID, "picture")
    size = wait_for("the picture", lambda: (
        lambda w, h: (w, h) if w > 0 else None)(
            driver.execute_script("return arguments[0].naturalWidth", picture),
            driver.execute_script("return arguments[0].naturalHeight", picture)),
        args.timeout)
    seen["picture"] = {"width": size[0], "height": size[1]}
    seen["picture_source"] = picture.get_attribute("src").split(":")[0]
    step("picture shown")

    wait_for("the state", lambda: text(driver, "detection-state") in ("On", "Off"), args.timeout)
    step("state shown")

    driver.find_element(By.ID, "login").click()
    wait_for("the login", lambda: text(driver, "login-state") == "Logged in", args.timeout)
    step("logged in")

    driver.find_element(By.ID, "detection-start").click()
    wait_for("the detection's answer", lambda: text(driver, "result").startswith("Result: Detection"),
             args.timeout)
    seen["result"] = text(driver, "result")
    wait_for("the detection's state", lambda: text(driver, "detection-state") == "On", args.timeout)
    step("detection on")

    seen["states"] = {name: text(driver, name + "-state")
                      for name in ("login", "record", "detection", "castrelle", "web")}
    seen["link"] = text(driver, "link-state")
    # The password never reaches the address bar or the browser's storage.
    seen["url"] = driver.current_url
    seen["storage"] = driver.execute_script(
        "return localStorage.length + sessionStorage.length + document.cookie.length")

    desktop = os.path.join(args.screenshots, "page-1280x800.png")
    driver.save_screenshot(desktop)
    seen["desktop_overflow"] = driver.execute_script(
        "return document.documentElement.scrollWidth > window.innerWidth")

    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
    time.sleep(0.5)  # one relayout and a fresh picture
    phone = os.path.join(args.screenshots, "page-390x844.png")
    driver.save_screenshot(phone)
    seen["phone_overflow"] = driver.execute_script(
        "return document.documentElement.scrollWidth > window.innerWidth")
    seen["screenshots"] = [desktop, phone]
    step("screenshots")


if __name__ == "__main__":
    sys.exit(main())
