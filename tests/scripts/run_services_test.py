#!/usr/bin/env python3
"""scripts/run's way of starting the local services, under a pseudo-terminal as a player runs it: the sign-in
code the services print, typed into that terminal, approves the sign-in; started in the background of an
interactive shell (`scripts/run &`), the services run on and answer.

Usage: run_services_test.py SERVICES_HELPER SERVICES_PROGRAM [TEST...]
"""

import json
import os
import pty
import re
import select
import shlex
import shutil
import signal
import ssl
import sys
import tempfile
import time
import unittest
import urllib.request

HELPER, PROGRAM = sys.argv[1], sys.argv[2]

# A non-interactive script, as scripts/run is: the helper sourced, the services started, then waited for.
SCRIPT = 'source "$1"; start_local_services "$2" "$3" "$3/services.log" || exit 1; wait "$services"'


class Terminal:
    """A pseudo-terminal whose other end runs `argv` as its session's controlling terminal."""

    def __init__(self, argv, end_signal=signal.SIGTERM):
        self.end_signal = end_signal
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        self.seen = ""

    def wait_for(self, pattern, seconds, what):
        """The first match of `pattern` in what the terminal has shown, waiting up to `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            found = re.search(pattern, self.seen)
            if found:
                return found
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{what}: not within {seconds} s; the terminal showed:\n{self.seen}")
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.5))
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:  # the other end closed
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"{what}: the terminal closed; it showed:\n{self.seen}")
                self.seen += chunk.decode("utf-8", "replace")

    def type(self, text):
        # Enter sends a carriage return; the terminal makes it the end of a line.
        os.write(self.fd, text.encode() + b"\r")

    def close(self):
        # The script's background job shares its process group (no job control): ending the group ends all.
        try:
            os.killpg(self.pid, self.end_signal)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def post(endpoints, path, body):
    context = ssl.create_default_context(cafile=endpoints["ca_file"])
    request = urllib.request.Request(
        endpoints["site"] + path, data=json.dumps(body).encode(), headers={"Content-Type": "application/json"}
    )
    with urllib.request.urlopen(request, context=context, timeout=10) as reply:
        return json.loads(reply.read())["data"]


class RunScriptServices(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.mkdtemp(prefix="vy_run_services_")
        self.terminal = Terminal(["bash", "-c", SCRIPT, "bash", HELPER, PROGRAM, self.state])

    def tearDown(self):
        self.terminal.close()
        shutil.rmtree(self.state, ignore_errors=True)

    def test_a_code_typed_into_the_terminal_approves_its_sign_in(self):
        self.terminal.wait_for(r"vy-services: ready", 60, "the services saying they listen")
        with open(os.path.join(self.state, "services.json")) as f:
            endpoints = json.load(f)

        begun = post(endpoints, "/api/launcher/auth/start", {})
        code = begun["code"]
        self.terminal.wait_for(re.escape(f"sign-in code {code}: type it here and press Enter to approve"), 10,
                               "the services printing the code")
        self.assertEqual(post(endpoints, "/api/launcher/auth/poll", {"secret": begun["secret"]})["status"],
                         "pending")

        self.terminal.type(code)
        self.terminal.wait_for(re.escape(f"sign-in code {code} approved"), 10, "the typed code approved")
        approved = post(endpoints, "/api/launcher/auth/poll", {"secret": begun["secret"]})
        self.assertEqual(approved["status"], "approved")
        self.assertTrue(approved["token"])

        # The log keeps what the terminal showed.
        with open(os.path.join(self.state, "services.log")) as f:
            self.assertIn(f"sign-in code {code} approved", f.read())


class RunScriptServicesInTheBackground(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.mkdtemp(prefix="vy_run_services_")
        # An interactive shell, with job control, as the player's; it ignores SIGTERM.
        self.terminal = Terminal(["env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"], signal.SIGKILL)
        self.job = None

    def tearDown(self):
        if self.job is not None:
            os.killpg(self.job, signal.SIGKILL)
        self.terminal.close()
        shutil.rmtree(self.state, ignore_errors=True)

    def test_started_in_the_background_the_services_answer(self):
        command = ["bash", "-c", SCRIPT, "bash", HELPER, PROGRAM, self.state]
        self.terminal.type(" ".join(shlex.quote(word) for word in command) + " &")
        self.terminal.wait_for(r"vy-services: ready", 60, "the services saying they listen")
        with open(os.path.join(self.state, "services.json")) as f:
            endpoints = json.load(f)
        self.job = os.getpgid(endpoints["pid"])
        self.assertNotEqual(self.job, os.tcgetpgrp(self.terminal.fd), "the job holds the terminal")

        def state():
            with open(f"/proc/{endpoints['pid']}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]

        try:
            begun = post(endpoints, "/api/launcher/auth/start", {})
        except OSError as e:
            raise AssertionError(f"the services do not answer ({e}); their state: {state()}") from None
        self.terminal.wait_for(re.escape(f"sign-in code {begun['code']}"), 10, "the services printing the code")
        self.assertEqual(post(endpoints, "/api/launcher/auth/poll", {"secret": begun["secret"]})["status"], "pending")
        self.assertNotIn(state(), ("T", "t"), "the services are stopped")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
