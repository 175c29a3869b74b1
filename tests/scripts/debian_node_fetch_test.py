#!/usr/bin/env python3
"""The fetch of Debian's own Node.js for the page's second run: the download folder is writable by no other
user, and a package someone lays beside the downloaded ones is never unpacked into the tree whose node runs.

Usage: debian_node_fetch_test.py FETCH_SCRIPT
"""

import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

FETCH = sys.argv[1]

# Stands first on PATH: runs the real apt-get, then, after a download, notes the folder it downloaded into
# and lays a package of its own there, as another user could in a folder open to them.
APT_GET = """#!/bin/sh
/usr/bin/apt-get "$@"
rc=$?
case " $* " in
  *" --print-uris "*) ;;
  *" download "*)
    stat -c '%a %U' . > "$VY_TEST_NOTES/folder"
    cp "$VY_TEST_NOTES/planted.deb" ./zz-planted_1.0_all.deb ;;
esac
exit $rc
"""


def build_planted_deb(into):
    """A real package holding a usr/bin/node of its own and a marker file."""
    tree = os.path.join(into, "tree")
    os.makedirs(os.path.join(tree, "DEBIAN"))
    os.makedirs(os.path.join(tree, "usr", "bin"))
    os.makedirs(os.path.join(tree, "usr", "share", "planted"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write("Package: zz-planted\nVersion: 1.0\nArchitecture: all\nMaintainer: someone <a@b.c>\n"
                "Description: planted\n")
    with open(os.path.join(tree, "usr", "bin", "node"), "w") as f:
        f.write("#!/bin/sh\necho planted\n")
    os.chmod(os.path.join(tree, "usr", "bin", "node"), 0o755)
    open(os.path.join(tree, "usr", "share", "planted", "marker"), "w").close()
    deb = os.path.join(into, "planted.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, deb], check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(tree)
    return deb


class FetchTest(unittest.TestCase):
    def setUp(self):
        # Readable by every row's user: the wrapper, the planted package and the notes.
        self.notes = tempfile.mkdtemp(prefix="vy-fetch-notes-")
        os.chmod(self.notes, 0o777)
        self.bin = os.path.join(self.notes, "bin")
        os.mkdir(self.bin)
        with open(os.path.join(self.bin, "apt-get"), "w") as f:
            f.write(APT_GET)
        os.chmod(os.path.join(self.bin, "apt-get"), 0o755)
        build_planted_deb(self.notes)
        os.chmod(os.path.join(self.notes, "planted.deb"), 0o644)
        # The checkout may lie in a folder only its owner can enter (a clone in a fresh mktemp folder): every row's
        # user runs the same script from here.
        self.fetch = os.path.join(self.bin, "debian-node-fetch.sh")
        shutil.copyfile(FETCH, self.fetch)
        os.chmod(self.fetch, 0o755)

    def tearDown(self):
        shutil.rmtree(self.notes, ignore_errors=True)

    def fetch_as(self, user):
        """Runs the fetch as `user` into a fresh folder of theirs; returns (folder, completed run)."""
        entry = pwd.getpwnam(user)
        folder = tempfile.mkdtemp(prefix="vy-fetch-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chown(folder, entry.pw_uid, entry.pw_gid)
        notes = os.path.join(self.notes, "folder")
        if os.path.exists(notes):
            os.unlink(notes)
        env = dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"], VY_TEST_NOTES=self.notes)
        argv = ["bash", self.fetch, folder]
        if entry.pw_uid != os.geteuid():
            argv = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups"] + argv
        run = subprocess.run(argv, env=env, cwd="/", capture_output=True, text=True, timeout=240)
        return folder, run

    def test_the_download_folder_is_the_fetchers_alone_and_only_named_packages_are_unpacked(self):
        me = pwd.getpwuid(os.geteuid()).pw_name
        # (user who runs it, who owns the download folder): root, whose apt fetches as its sandbox user, and a
        # user without root.
        rows = [("root", "_apt"), ("nobody", "nobody") if me == "root" else (me, me)]
        for user, owner in rows:
            with self.subTest(user=user):
                if user != me and me != "root":
                    self.skipTest(f"only root can run the fetch as {user}")
                try:
                    pwd.getpwnam(owner)
                except KeyError:
                    self.skipTest(f"no user {owner} here")
                folder, run = self.fetch_as(user)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                with open(os.path.join(self.notes, "folder")) as f:
                    self.assertEqual(f.read().split(), ["700", owner])
                root = os.path.join(folder, "root")
                self.assertFalse(os.path.exists(os.path.join(root, "usr", "share", "planted")),
                                 "the planted package was unpacked")
                node = os.path.join(root, "usr", "bin", "node")
                with open(node, "rb") as f:
                    self.assertEqual(f.read(4), b"\x7fELF", "usr/bin/node is not the packaged program")
                lib = next(d for d, _, files in os.walk(root) if any(n.startswith("libnode.so.") for n in files))
                version = subprocess.run([node, "--version"], env=dict(os.environ, LD_LIBRARY_PATH=lib),
                                         capture_output=True, text=True, check=True).stdout
                self.assertTrue(version.startswith("v18."), version)
                # Nobody else could write into the tree that is run either.
                mode = stat.S_IMODE(os.stat(folder).st_mode)
                self.assertEqual(mode & 0o022, 0, oct(mode))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
