#!/usr/bin/env python3
"""Which line editor module the program loads at a terminal: only the one in
the place the build fixed (beside the program in the build folder, the
library folder once installed), only a regular file that no one but root
and the program's owner can have put there, whole and of the loader's
version; anything else, and the program runs without editing.

loader_test.py CALCULATOR BUILD_DIR WRONG_VERSION_MODULE"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from module_trust import trusted_chain
from pty_session import at_terminal

CALCULATOR, BUILD, WRONG_VERSION = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]
MODULE = os.path.join(os.path.dirname(CALCULATOR), "line_editor.so")
SKIPPED = 77
# "2;", Ctrl-A, "-", Enter: "-2;" where lines are edited; otherwise "2;" and
# an error, which drops the rest up to the next ';'.
KEYS = b"2;\x01-\r1;Q\r"
EDITED = b"= -2\r\n"
NOT_EDITED = b"= 2\r\n"


def note(path):
    return b"line editing off: " + path.encode() + b" refused\r\n"


class Loader(unittest.TestCase):
    def setUp(self):
        # Under the build folder, which the rows that edit need trusted.
        self.root = tempfile.mkdtemp(dir=BUILD, prefix="loader-test-")
        os.chmod(self.root, 0o755)
        self.addCleanup(shutil.rmtree, self.root)

    def place(self, folder, module=MODULE, program=CALCULATOR, name="line_editor.so"):
        """The build folder's program copied into folder, and module (or
        nothing) beside it as name."""
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(program, folder)
        if module is not None:
            shutil.copy2(module, os.path.join(folder, name))
        return os.path.join(folder, os.path.basename(program))

    def check(self, program, edited, refused=None):
        out, status = at_terminal([program], KEYS)
        self.assertEqual(status, 0, out)
        self.assertIn(EDITED if edited else NOT_EDITED, out)
        if refused is None:
            self.assertNotIn(b"line editing off", out)
        else:
            self.assertTrue(out.startswith(note(refused)), out)

    def test_table(self):
        sub = lambda *parts: os.path.join(self.root, *parts)
        module_in = lambda folder: os.path.join(folder, "line_editor.so")

        def world_writable():
            folder = sub("open")
            program = self.place(folder)
            os.chmod(folder, 0o777)
            return program, module_in(folder)

        def sticky():
            # As /tmp: others may add files, but cannot touch ours.
            folder = sub("sticky")
            program = self.place(folder)
            os.chmod(folder, 0o1777)
            return program, None

        def group_writable_folder():
            program = self.place(sub("group"))
            os.chmod(sub("group"), 0o775)
            return program, module_in(sub("group"))

        def group_writable_file():
            program = self.place(sub("gfile"))
            os.chmod(module_in(sub("gfile")), 0o664)
            return program, module_in(sub("gfile"))

        def fifo():
            program = self.place(sub("fifo"), module=None)
            os.mkfifo(module_in(sub("fifo")), 0o644)
            return program, module_in(sub("fifo"))

        def symlink():
            program = self.place(sub("link"), module=None)
            os.symlink(MODULE, module_in(sub("link")))
            return program, module_in(sub("link"))

        def truncated():
            program = self.place(sub("cut"))
            size = os.path.getsize(module_in(sub("cut")))
            os.truncate(module_in(sub("cut")), size // 2)
            return program, module_in(sub("cut"))

        def empty():
            program = self.place(sub("empty"), module=None)
            open(module_in(sub("empty")), "wb").close()
            return program, module_in(sub("empty"))

        def wrong_version():
            program = self.place(sub("version"), module=WRONG_VERSION)
            return program, module_in(sub("version"))

        def second_place():
            # Nothing beside the program; a genuine module where the
            # installed program would look is not looked for.
            program = self.place(sub("two", "bin"), module=None)
            os.makedirs(sub("two", "lib", "calculator"))
            shutil.copy2(MODULE, sub("two", "lib", "calculator"))
            return program, None

        def second_place_after_refusal():
            program, refused = group_writable_file()
            os.makedirs(sub("lib", "calculator"))
            shutil.copy2(MODULE, sub("lib", "calculator"))
            return program, refused

        rows = [  # (case, how it is made, edited, refused with a note)
            ("beside the program, as built", lambda: (CALCULATOR, None), True, False),
            ("a copy with its module", lambda: (self.place(sub("copy")), None), True, False),
            ("in a world-writable folder", world_writable, False, True),
            ("ours in a sticky world-writable folder", sticky, True, False),
            ("in a group-writable folder", group_writable_folder, False, True),
            ("a group-writable file", group_writable_file, False, True),
            ("a FIFO", fifo, False, True),
            ("a symbolic link", symlink, False, True),
            ("truncated", truncated, False, True),
            ("empty", empty, False, True),
            ("of another version", wrong_version, False, True),
            ("none", lambda: (self.place(sub("none"), module=None), None), False, False),
            ("only in the installed place", second_place, False, False),
            ("refused, and one in the installed place", second_place_after_refusal, False, True),
        ]
        if os.geteuid() == 0:
            def other_owner():
                program = self.place(sub("other"))
                os.chown(module_in(sub("other")), 65534, 65534)
                return program, module_in(sub("other"))

            def other_owners_folder():
                program = self.place(sub("theirs"))
                os.chown(sub("theirs"), 65534, 65534)
                return program, module_in(sub("theirs"))

            def planted_in_sticky():
                # As planted in /tmp by another user, beside a program copied there.
                folder = sub("planted")
                program = self.place(folder)
                os.chmod(folder, 0o1777)
                os.chown(module_in(folder), 65534, 65534)
                return program, module_in(folder)

            rows += [("owned by another user", other_owner, False, True),
                     ("in another user's folder", other_owners_folder, False, True),
                     ("planted by another user in a sticky folder", planted_in_sticky, False, True)]
        for case, make, edited, refused in rows:
            with self.subTest(case=case):
                program, path = make()
                self.check(program, edited, path if refused else None)

    def test_installed(self):
        # Installed with the build's own rules, under a prefix of its own:
        # the installed program finds its module in the library folder.
        prefix = os.path.join(self.root, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True)
        self.check(os.path.join(prefix, "bin", "calculator"), True)


if __name__ == "__main__":
    if not os.path.exists(MODULE):
        print("skipped: a build without line editing")
        sys.exit(SKIPPED)
    if not trusted_chain(BUILD):
        print(f"skipped: {BUILD} or a folder above it is writable by others")
        sys.exit(SKIPPED)
    unittest.main()
