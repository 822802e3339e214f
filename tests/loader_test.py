#!/usr/bin/env python3
"""Which line editor module the program loads at a terminal: only the one in
the place the build fixed (beside the program in the build folder, the
library folder once installed), reached through no folder or symbolic link
that anyone but root and the program's owner could have made, a regular
file of one name that no one else can have put there, whole and of the
loader's version; anything else, and the program runs without editing and
says why in one line.

loader_test.py CALCULATOR BUILD_DIR WRONG_VERSION_MODULE FOREIGN_OBJECT"""
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import entries
from module_trust import trusted_chain
from pty_session import at_terminal

CALCULATOR, BUILD, WRONG_VERSION, FOREIGN = (os.path.abspath(a) for a in sys.argv[1:5])
del sys.argv[1:5]
MODULE = os.path.join(os.path.dirname(CALCULATOR), "line_editor.so")
SANITIZED = os.environ.get("CALC_SANITIZED") == "1"
# "2;", Ctrl-A, "-", Enter: "-2;" where lines are edited; otherwise "2;" and
# an error, which drops the rest up to the next ';'.
KEYS = b"2;\x01-\r1;Q\r"
EDITED = b"= -2\r\n"
NOT_EDITED = b"= 2\r\n"
FOREIGN_RAN = b"a foreign object's constructor ran"
PROTECTED_HARDLINKS = "/proc/sys/fs/protected_hardlinks"
NOBODY = 65534


def refused(path, why):
    return f"line editing off: {path} refused: {why}\r\n".encode()


def missing(path):
    return f"line editing off: no module at {path}\r\n".encode()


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

    def check(self, program, edited, note=None, limits=None):
        """Runs program at a terminal: edited or not, and the one line that
        says why editing is off (note), or none."""
        out, status = at_terminal([program], KEYS, limits)
        self.assertEqual(status, 0, out)
        self.assertNotIn(FOREIGN_RAN, out)
        self.assertIn(EDITED if edited else NOT_EDITED, out)
        if note is None:
            self.assertNotIn(b"line editing off", out)
        else:
            self.assertTrue(out.startswith(note), out)
            self.assertEqual(out.count(b"line editing off"), 1, out)

    def test_table(self):
        sub = lambda *parts: os.path.join(self.root, *parts)
        module_in = lambda folder: os.path.join(folder, "line_editor.so")

        def world_writable():
            folder = sub("open")
            program = self.place(folder)
            os.chmod(folder, 0o777)
            return program, refused(module_in(folder), folder + " is writable by others")

        def sticky():
            # As /tmp: others may add files, but cannot touch ours.
            folder = sub("sticky")
            program = self.place(folder)
            os.chmod(folder, 0o1777)
            return program, None

        def group_writable_folder():
            program = self.place(sub("group"))
            os.chmod(sub("group"), 0o775)
            return program, refused(module_in(sub("group")), sub("group") + " is writable by others")

        def group_writable_file():
            program = self.place(sub("gfile"))
            os.chmod(module_in(sub("gfile")), 0o664)
            return program, refused(module_in(sub("gfile")), "it is writable by others")

        def fifo():
            program = self.place(sub("fifo"), module=None)
            os.mkfifo(module_in(sub("fifo")), 0o644)
            return program, refused(module_in(sub("fifo")), "it is not a regular file")

        def symlink():
            program = self.place(sub("link"), module=None)
            os.symlink(MODULE, module_in(sub("link")))
            return program, refused(module_in(sub("link")), "it is a symbolic link")

        def hard_link():
            # A second name anywhere is a way for anyone to have put it here.
            program = self.place(sub("hard"))
            os.link(module_in(sub("hard")), sub("hard-second-name.so"))
            return program, refused(module_in(sub("hard")), "it has other names (hard links)")

        def truncated():
            program = self.place(sub("cut"))
            size = os.path.getsize(module_in(sub("cut")))
            os.truncate(module_in(sub("cut")), size // 2)
            return program, refused(module_in(sub("cut")), "it is cut short")

        def cut_in_its_code():
            # Cut inside the segment of its code, its section headers (which
            # the system's loader never reads) given up: only the segments
            # tell that the file is short, and loaded it would fault.
            program = self.place(sub("cut-code"))
            path = module_in(sub("cut-code"))
            with open(path, "r+b") as f:
                elf = bytearray(f.read())
                phoff, = struct.unpack_from("<Q", elf, 0x20)
                phentsize, phnum = struct.unpack_from("<HH", elf, 0x36)
                for at in range(phoff, phoff + phnum * phentsize, phentsize):
                    kind, flags, offset = struct.unpack_from("<IIQ", elf, at)
                    size, = struct.unpack_from("<Q", elf, at + 0x20)
                    if kind == 1 and flags & 1:  # PT_LOAD, PF_X
                        break
                struct.pack_into("<Q", elf, 0x28, 0)  # e_shoff: no section headers
                struct.pack_into("<HHH", elf, 0x3A, 0, 0, 0)  # their size, number and names
                f.seek(0)
                f.write(elf[:offset + size // 2])
                f.truncate(offset + size // 2)
            return program, refused(path, "it is cut short")

        def empty():
            program = self.place(sub("empty"), module=None)
            open(module_in(sub("empty")), "wb").close()
            return program, refused(module_in(sub("empty")), "it is cut short")

        def wrong_version():
            program = self.place(sub("version"), module=WRONG_VERSION)
            return program, refused(module_in(sub("version")), "it is built for another version")

        def foreign():
            # Any other shared object: known by its note, before it is loaded.
            program = self.place(sub("foreign"), module=FOREIGN)
            return program, refused(module_in(sub("foreign")), "it is no line editor module")

        def library_missing():
            # The module as built, but needing a library that is nowhere:
            # the dynamic loader's own words say which.
            program = self.place(sub("needs"), module=None)
            with open(MODULE, "rb") as f:
                image = f.read()
            self.assertEqual(image.count(b"libedit.so."), 1)
            with open(module_in(sub("needs")), "wb") as f:
                f.write(image.replace(b"libedit.so.", b"libnone.so."))
            soname = re.search(rb"libnone\.so\.[0-9]+", image.replace(b"libedit.so.", b"libnone.so."))
            why = f"{soname.group().decode()}: cannot open shared object file: No such file or directory"
            return program, refused(module_in(sub("needs")), why)

        def none():
            program = self.place(sub("none"), module=None)
            return program, missing(module_in(sub("none")))

        def second_place():
            # Nothing beside the program; a genuine module where the
            # installed program would look is not looked for.
            program = self.place(sub("two", "bin"), module=None)
            os.makedirs(sub("two", "lib", "calculator"))
            shutil.copy2(MODULE, sub("two", "lib", "calculator"))
            return program, missing(module_in(sub("two", "bin")))

        def second_place_after_refusal():
            program, note = group_writable_file()
            os.makedirs(sub("lib", "calculator"))
            shutil.copy2(MODULE, sub("lib", "calculator"))
            return program, note

        rows = [  # (case, how it is made, edited); made: the program and the note, if any
            ("beside the program, as built", lambda: (CALCULATOR, None), True),
            ("a copy with its module", lambda: (self.place(sub("copy")), None), True),
            ("in a world-writable folder", world_writable, False),
            ("ours in a sticky world-writable folder", sticky, True),
            ("in a group-writable folder", group_writable_folder, False),
            ("a group-writable file", group_writable_file, False),
            ("a FIFO", fifo, False),
            ("a symbolic link", symlink, False),
            ("a file with a second name", hard_link, False),
            ("truncated", truncated, False),
            ("cut inside its code", cut_in_its_code, False),
            ("empty", empty, False),
            ("of another version", wrong_version, False),
            ("another shared object", foreign, False),
            ("needing a library that is not installed", library_missing, False),
            ("none", none, False),
            ("only in the installed place", second_place, False),
            ("refused, and one in the installed place", second_place_after_refusal, False),
        ]
        if os.geteuid() == 0:
            def other_owner():
                program = self.place(sub("other"))
                os.chown(module_in(sub("other")), 65534, 65534)
                return program, refused(module_in(sub("other")), "it belongs to another user")

            def other_owners_folder():
                program = self.place(sub("theirs"))
                os.chown(sub("theirs"), 65534, 65534)
                return program, refused(module_in(sub("theirs")), sub("theirs") + " belongs to another user")

            def planted_in_sticky():
                # As planted in /tmp by another user, beside a program copied there.
                folder = sub("planted")
                program = self.place(folder)
                os.chmod(folder, 0o1777)
                os.chown(module_in(folder), 65534, 65534)
                return program, refused(module_in(folder), "it belongs to another user")

            rows += [("owned by another user", other_owner, False),
                     ("in another user's folder", other_owners_folder, False),
                     ("planted by another user in a sticky folder", planted_in_sticky, False)]
        for case, make, edited in rows:
            with self.subTest(case=case):
                program, note = make()
                self.check(program, edited, note)

    def test_a_hard_link_planted_by_another_user(self):
        # Where hard links are not protected, another user can give any of
        # root's files the module's name in a sticky folder beside a copy
        # of the program; once root has removed the file's other name, only
        # the file itself can tell that it is not the module.
        if os.geteuid() != 0:
            self.skipTest("only root can set fs.protected_hardlinks and act as another user")
        try:
            with open(PROTECTED_HARDLINKS) as f:
                saved = f.read()
            with open(PROTECTED_HARDLINKS, "w") as f:
                f.write("0")
        except OSError as e:
            self.skipTest(f"fs.protected_hardlinks cannot be set here: {e}")

        def restore():
            with open(PROTECTED_HARDLINKS, "w") as f:
                f.write(saved)
        self.addCleanup(restore)
        folder = os.path.join(self.root, "planted")
        program = self.place(folder, module=None)
        os.chmod(folder, 0o1777)
        roots = os.path.join(self.root, "roots.so")
        shutil.copy2(FOREIGN, roots)
        module = os.path.join(folder, "line_editor.so")
        pid = os.fork()
        if pid == 0:
            try:
                os.setgid(NOBODY)
                os.setuid(NOBODY)
                os.link(roots, module)
            finally:
                os._exit(0 if os.path.exists(module) else 1)
        self.assertEqual(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), 0, "the link was not made")
        os.unlink(roots)
        self.assertEqual((os.stat(module).st_uid, os.stat(module).st_nlink), (0, 1))
        self.check(program, False, refused(module, "it is no line editor module"))

    def test_no_room(self):
        # Where start-up or the loader finds no room, the line says which limit.
        stack = {resource.RLIMIT_STACK: (256 << 10, 256 << 10)}
        self.check(CALCULATOR, False, b"line editing off: the stack's hard limit (ulimit -Hs) is 256 KiB;"
                   b" editing needs about ", stack)
        if SANITIZED:
            return  # the sanitizers' runtime cannot even be mapped in these limits
        # As the address space grows, start-up secures the stack first (more
        # of it unoptimised) and then the loader refuses, before editing starts.
        stack_line = b"line editing off: the address space (ulimit -v) has no room for the stack"
        loader_line = (b"line editing off: the address space (ulimit -v) has no room for"
                       b" loading the editor\r\n")
        for mib in range(8, 17):
            space = {resource.RLIMIT_AS: (mib << 20, mib << 20)}
            out, status = at_terminal([CALCULATOR], KEYS, space)
            if not out.startswith(stack_line):
                break
        self.check(CALCULATOR, False, loader_line, space)

    def test_installed(self):
        # Installed with the build's own rules, under a prefix of its own:
        # the installed program finds its module in the library folder,
        # `../lib/calculator` from its own.
        prefix = os.path.join(self.root, "prefix")
        # The build's manifest is a user's way back out of an install of theirs.
        manifest = os.path.join(BUILD, "install_manifest.txt")
        if os.path.exists(manifest):
            shutil.copy2(manifest, os.path.join(self.root, "manifest"))
            self.addCleanup(shutil.copy2, os.path.join(self.root, "manifest"), manifest)
        else:
            self.addCleanup(lambda: os.path.exists(manifest) and os.unlink(manifest))
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True)
        program = os.path.join(prefix, "bin", "calculator")
        library = os.path.join(prefix, "lib")
        self.check(program, True)

        # The walk to the module's folder follows a symbolic link of ours,
        # and checks where it leads.
        elsewhere = os.path.join(self.root, "elsewhere")
        os.rename(library, elsewhere)
        for target in (elsewhere, "../elsewhere"):
            with self.subTest(link=target):
                os.symlink(target, library)
                self.check(program, True)
                os.unlink(library)
        open_folder = os.path.join(self.root, "open")
        os.rename(elsewhere, open_folder)
        os.chmod(open_folder, 0o777)
        os.symlink(open_folder, library)
        with self.subTest(link="to a folder writable by others"):
            self.check(program, False,
                       refused(os.path.join(library, "calculator", "line_editor.so"),
                               open_folder + " is writable by others"))
        os.unlink(library)
        os.chmod(open_folder, 0o755)
        os.rename(open_folder, library)
        if os.geteuid() != 0:
            return
        # The copied program's `lib` in a sticky folder, as /tmp, made by
        # another user: a folder of theirs, or a link of theirs to a module
        # that would otherwise pass.
        os.chmod(self.root, 0o1777)
        module = os.path.join(library, "calculator", "line_editor.so")
        with self.subTest(theirs="lib, a folder"):
            os.chown(library, 65534, 65534)
            self.check(program, False, refused(module, library + " belongs to another user"))
            os.chown(library, 0, 0)
        with self.subTest(theirs="lib, a link"):
            os.rename(library, elsewhere)
            os.symlink(elsewhere, library)
            os.lchown(library, 65534, 65534)
            self.check(program, False, refused(module, library + " is a symbolic link of another user's"))


def ready():
    if not os.path.exists(MODULE):
        return "a build without line editing"
    if not trusted_chain(BUILD):
        return f"{BUILD} or a folder above it is writable by others"
    return None


if __name__ == "__main__":
    entries.main(ready)
