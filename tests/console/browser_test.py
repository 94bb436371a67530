#!/usr/bin/env python3
"""The web console in a real browser (headless Chromium through its driver),
against the bot started as a process on the scripted OSCAR service, all on
127.0.0.1. Each page is photographed on the way into --screenshots.

Prints "N passed, N failed" and exits non-zero on any failure."""

import argparse
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import traceback

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 30  # seconds: a bound for a broken run, not a guess at a delay


def cp1251_lines(lines, end="\r\n"):
    return "".join(line + end for line in lines).encode("cp1251")


class Lines:
    """A process's output read on a thread, one decoded line at a time."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            self.queue.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self.queue.put(None)

    def drain(self):
        """The lines so far, for a failure's message."""
        while not self.queue.empty():
            line = self.queue.get_nowait()
            if line is not None:
                self.seen.append(line)
        return self.seen

    def wait_for(self, pattern):
        for line in self.seen:
            if match := re.search(pattern, line):
                return match
        while True:
            line = self.queue.get(timeout=WAIT)
            if line is None:
                raise AssertionError(f"output ended without {pattern!r}: {self.seen}")
            self.seen.append(line)
            if match := re.search(pattern, line):
                return match


class Service_:
    """The scripted service, driven line by line."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, encoding="utf-8")
        self.login_port = int(self.proc.stdout.readline().split()[1])

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=WAIT)


class ConsoleBrowserTest:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix="pelnor_console_")
        self.state = os.path.join(self.dir, "state")
        self.brain = os.path.join(self.dir, "pelnorICQ.txt")
        self.service = Service_(args.service)
        with open(os.path.join(self.dir, "bot.cfg"), "wb") as f:
            f.write(f"Tuglin\r\npw1001\r\n1001\r\n{self.service.login_port}\r\n0\r\nEditPHost\r\n"
                    "EditPPort\r\nEditPUser\r\nEditPPass\r\n0\r\n127.0.0.1\r\n".encode("ascii"))
        with open(self.brain, "wb") as f:
            f.write(cp1251_lines(["Q hi", "A hello there", "Q what is love",
                                  "Q привет бот", "A Здравствуй, <b>человек</b>"]))
        self.env = dict(os.environ, STATE_DIRECTORY=self.state)
        self.bot = None
        self.browser = None

    def start_bot(self, console):
        return subprocess.Popen(
            [self.args.bot, "--headless", "--settings", "bot.cfg", "--reconnect-tick-ms", "50",
             "--console", console],
            cwd=self.dir, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def open_browser(self):
        options = webdriver.ChromeOptions()
        options.add_argument("--headless=new")
        options.add_argument("--no-sandbox")
        options.add_argument("--disable-gpu")
        options.add_argument("--window-size=412,915")  # a phone's viewport
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        self.browser = webdriver.Chrome(service=Service(driver), options=options)

    def shot(self, name):
        os.makedirs(self.args.screenshots, exist_ok=True)
        height = self.browser.execute_script("return document.body.scrollHeight")
        self.browser.set_window_size(412, max(915, min(int(height) + 120, 2400)))
        self.browser.save_screenshot(os.path.join(self.args.screenshots, f"console-{name}.png"))
        self.browser.set_window_size(412, 915)

    def wait(self, condition, what):
        WebDriverWait(self.browser, WAIT, poll_frequency=0.1).until(
            lambda d: condition(), message=what)

    def text(self, element_id):
        found = self.browser.find_elements(By.ID, element_id)
        return found[0].text if found else ""

    def go(self, path):
        self.browser.get(self.url + path)

    # The cases, in the order a session with the console runs.

    def test_non_loopback_without_password_is_refused(self):
        proc = self.start_bot("0.0.0.0:0")
        out, err = proc.communicate(timeout=WAIT)
        assert proc.returncode == 1, (proc.returncode, err)
        assert "задайте пароль" in err.decode(), err.decode()
        assert "бот не запущен" in err.decode(), err.decode()
        assert not self.service.ask("online") == "1"

    def test_start_and_log_in(self):
        self.bot = self.start_bot("127.0.0.1:0")
        self.out = Lines(self.bot.stdout)
        self.url = self.out.wait_for(r"Консоль: (http://127\.0\.0\.1:\d+)").group(1)
        token_file = os.path.join(self.state, "console-token")
        assert oct(os.stat(token_file).st_mode & 0o777) == "0o600"
        token = open(token_file).read().strip()
        assert all(token not in line for line in self.out.seen), "the key reached the log"
        self.open_browser()
        self.go("/")
        self.shot("login")
        # A wrong password first: refused, and the status is not shown.
        self.browser.find_element(By.ID, "password").send_keys("wrong")
        self.browser.find_element(By.ID, "login").click()
        self.wait(lambda: "Неверный пароль" in self.text("error"), "wrong password refused")
        assert not self.browser.find_elements(By.ID, "answersSent")
        self.out.wait_for(r"Консоль: неверный пароль с адреса 127\.0\.0\.1")
        self.browser.find_element(By.ID, "password").send_keys(token)
        self.browser.find_element(By.ID, "login").click()
        self.wait(lambda: self.browser.find_elements(By.ID, "answersSent"), "status page")
        cookie = self.browser.get_cookie("pelnor_session")
        assert cookie["httpOnly"] and cookie["sameSite"] == "Strict", cookie

    def test_status_follows_the_service(self):
        self.go("/")
        self.wait(lambda: self.text("online") == "В сети", "online at first")
        self.shot("status")
        assert self.service.ask("stop") == "ok"
        self.wait(lambda: self.text("online") == "Не в сети", "offline once the service went")
        assert self.text("lastEnd") != "—"
        assert self.service.ask("restart") == "ok"
        self.wait(lambda: self.text("online") == "В сети", "online again")
        self.wait(lambda: self.text("sessions") == "2", "the second session counted")

    def test_answer_a_missed_question(self):
        assert self.service.ask("send what is love") == "ok"
        self.go("/missed")
        self.wait(lambda: self.refreshed_has(By.CLASS_NAME, "question", "what is love"),
                  "the question listed")
        self.shot("missed")
        self.browser.find_element(By.NAME, "answer").send_keys("baby don't hurt me")
        self.browser.find_element(By.CSS_SELECTOR, "form[action='/missed/answer'] button").click()
        self.wait(lambda: "добавлен" in self.text("notice"), "answer added")
        assert self.service.ask("send what is love") == "ok"
        assert self.service.ask("wait-reply baby don't hurt me") == "ok"

    def refreshed_has(self, by, value, text):
        self.browser.refresh()
        return any(text in e.text for e in self.browser.find_elements(by, value))

    def test_markup_from_a_sender_is_text(self):
        self.go("/log")
        assert self.service.ask("send <img src=x onerror=alert(1)><script>alert(2)</script>") == "ok"
        self.wait(lambda: any("<script>alert(2)</script>" in li.text
                              for li in self.browser.find_elements(By.CSS_SELECTOR, "#log li")),
                  "the sender's markup in the log as text")
        assert not self.browser.find_elements(By.CSS_SELECTOR, "#log img, #log script")
        try:
            self.browser.switch_to.alert
            raise AssertionError("a sender's script ran")
        except NoAlertPresentException:
            pass
        self.shot("log")

    def test_edit_a_line_and_save(self):
        self.go("/brain?q=hello")
        # The answer given on the missed page is in use, not yet in the file.
        assert self.text("unsaved") == "Есть несохранённые изменения."
        field = self.browser.find_element(By.CSS_SELECTOR, "ol.lines input[name='text']")
        assert field.get_attribute("value") == "A hello there"
        field.clear()
        field.send_keys("A hello, <i>friend</i>")
        self.browser.find_element(By.CSS_SELECTOR, "ol.lines button[value='change']").click()
        self.wait(lambda: "изменена" in self.text("notice"), "line changed")
        # The markup of a brain line shows as text too.
        self.go("/brain")
        assert not self.browser.find_elements(By.CSS_SELECTOR, "ol.lines b")
        values = [e.get_attribute("value") for e in
                  self.browser.find_elements(By.CSS_SELECTOR, "ol.lines input[name='text']")]
        assert "A Здравствуй, <b>человек</b>" in values, values
        self.shot("brain")
        self.browser.find_element(By.ID, "save").click()
        self.wait(lambda: self.text("saved") == "Всё сохранено.", "saved")
        with open(self.brain, "rb") as f:
            saved = f.read()
        assert saved == cp1251_lines(["Q hi", "A hello, <i>friend</i>", "Q what is love",
                                      "A baby don't hurt me", "Q привет бот",
                                      "A Здравствуй, <b>человек</b>"]), saved

    def test_a_change_without_the_page_token_is_refused(self):
        status = self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch('/brain/add', {method: 'POST', credentials: 'same-origin',
                  headers: {'Content-Type': 'application/x-www-form-urlencoded'},
                  body: 'question=forged&answer=forged'}).then(r => done(r.status));""")
        assert status == 403, status
        self.go("/brain?q=forged")
        assert not self.browser.find_elements(By.CSS_SELECTOR, "ol.lines li")

    def test_why_this_answer(self):
        self.go("/explain")
        self.browser.find_element(By.ID, "q").send_keys("hi there")
        self.browser.find_element(By.ID, "why").click()
        self.wait(lambda: "«Q hi»" in self.text("explanation"), "the chosen line")
        self.shot("explain")

    def close(self):
        if self.browser:
            self.browser.quit()
        if self.bot and self.bot.poll() is None:
            self.bot.send_signal(signal.SIGTERM)
            self.bot.wait(timeout=WAIT)
        self.service.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bot", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    args.bot, args.service = os.path.abspath(args.bot), os.path.abspath(args.service)
    run = ConsoleBrowserTest(args)
    cases = [name for name in ConsoleBrowserTest.__dict__ if name.startswith("test_")]
    passed = failed = 0
    try:
        for name in cases:
            try:
                getattr(run, name)()
                passed += 1
                print(f"PASS {name}", flush=True)
            except Exception:
                failed += 1
                print(f"FAIL {name}", flush=True)
                traceback.print_exc()
                if getattr(run, "out", None):
                    print("bot's output:\n  " + "\n  ".join(run.out.drain()[-15:]))
                if name == "test_start_and_log_in":
                    break  # nothing after it can run
    finally:
        run.close()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed == len(cases) else 1


if __name__ == "__main__":
    sys.exit(main())
