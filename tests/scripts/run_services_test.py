#!/usr/bin/env python3
"""scripts/run's way of starting the local services, under a pseudo-terminal as a player runs it: the sign-in
code the services print, typed into that terminal, approves the sign-in.

Usage: run_services_test.py SERVICES_HELPER SERVICES_PROGRAM
"""

import json
import os
import pty
import re
import select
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

    def __init__(self, argv):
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
            os.killpg(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


class RunScriptServices(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.mkdtemp(prefix="vy_run_services_")
        self.terminal = Terminal(["bash", "-c", SCRIPT, "bash", HELPER, PROGRAM, self.state])

    def tearDown(self):
        self.terminal.close()
        shutil.rmtree(self.state, ignore_errors=True)

    def post(self, endpoints, path, body):
        context = ssl.create_default_context(cafile=endpoints["ca_file"])
        request = urllib.request.Request(
            endpoints["site"] + path, data=json.dumps(body).encode(), headers={"Content-Type": "application/json"}
        )
        with urllib.request.urlopen(request, context=context, timeout=10) as reply:
            return json.loads(reply.read())["data"]

    def test_a_code_typed_into_the_terminal_approves_its_sign_in(self):
        self.terminal.wait_for(r"vy-services: ready", 60, "the services saying they listen")
        with open(os.path.join(self.state, "services.json")) as f:
            endpoints = json.load(f)

        begun = self.post(endpoints, "/api/launcher/auth/start", {})
        code = begun["code"]
        self.terminal.wait_for(re.escape(f"sign-in code {code}: type it here and press Enter to approve"), 10,
                               "the services printing the code")
        self.assertEqual(self.post(endpoints, "/api/launcher/auth/poll", {"secret": begun["secret"]})["status"],
                         "pending")

        self.terminal.type(code)
        self.terminal.wait_for(re.escape(f"sign-in code {code} approved"), 10, "the typed code approved")
        approved = self.post(endpoints, "/api/launcher/auth/poll", {"secret": begun["secret"]})
        self.assertEqual(approved["status"], "approved")
        self.assertTrue(approved["token"])

        # The log keeps what the terminal showed.
        with open(os.path.join(self.state, "services.log")) as f:
            self.assertIn(f"sign-in code {code} approved", f.read())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
