"""The calculator run at a terminal of its own: a pseudo-terminal that the
test drives, the program's standard input, output and error all on it."""
import os
import pty
import re
import select
import termios
import time

BOUND = 20.0  # seconds; every wait is bounded and returns as soon as it can
XOFF, XON = b"\x13", b"\x11"  # Ctrl-S and Ctrl-Q: the terminal's output held, let go
HOLD = 0.5  # seconds the output is held, long after the keys typed meanwhile are read


class Held(bytes):
    """Keys typed while the terminal's output is held (Ctrl-S) and let go
    (Ctrl-Q) a moment later. Meanwhile each write to a terminal left
    non-blocking fails at once (EAGAIN); a program that does not wait for
    it has lost its output by then."""


def _exchange(fd, out, keys, done, deadline):
    """Reads what the terminal shows until done(out), while typing keys as
    the terminal takes them: a long line written at once would fill the
    terminal's input while its echo, unread, fills the output, and neither
    side would move."""
    while (keys or not done(out)) and time.monotonic() < deadline:
        readable, writable, _ = select.select([fd], [fd] if keys else [], [], 0.05)
        if writable:
            try:
                keys = keys[os.write(fd, keys[:256]):]
            except BlockingIOError:
                pass
            except OSError:
                return out, True
        if not readable:
            continue
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            continue
        except OSError:  # the program is gone and the terminal with it
            return out, True
        if not chunk:
            return out, True
        out += chunk
    return out, False


def without_looks(shown):
    """The bytes shown, without the attributes that colour the line."""
    return re.sub(rb"\x1b\[[0-9;]*m", b"", shown)


def fresh_modes():
    """The modes a new terminal starts with, as termios gives them."""
    controller, terminal = os.openpty()
    try:
        return termios.tcgetattr(terminal)
    finally:
        os.close(controller)
        os.close(terminal)


def _editing(fd):
    """Whether the terminal is read a key at a time: a line editor has it."""
    return not termios.tcgetattr(fd)[3] & termios.ICANON


def at_terminal(argv, keys, limits=None, env=None, modes=None, edited=None, non_blocking=False,
                usage=None):
    """Runs argv at a terminal under the given resource limits ({resource:
    (soft, hard)}), types keys once the first prompt is shown, and returns
    everything the terminal showed and the status as subprocess gives it
    (negative: the signal that ended the program). Where modes is a list,
    the terminal's modes once the program has ended are appended to it.
    Keys given as a list of parts are typed a part at a time, each once the
    program shows a prompt again, that of a line going on included: typed
    ahead while a line is evaluated, some keys (Ctrl-R, Ctrl-U) are the
    terminal's own. Once the bytes
    `edited` have shown (a sign that lines are edited), each part waits for
    the editor to have the terminal too. A part may be Held. With
    non_blocking the program starts with its terminal non-blocking
    (O_NONBLOCK), as another program can leave it. Where usage is a list,
    the program's resource usage (os.wait4's) is appended to it."""
    import resource
    pid, fd = pty.fork()
    if pid == 0:
        try:
            for which, pair in (limits or {}).items():
                resource.setrlimit(which, pair)
            if non_blocking:  # the descriptors share one open terminal, and its flag
                os.set_blocking(0, False)
            os.execve(argv[0], argv, env or {"TERM": "xterm", "PATH": "/usr/bin:/bin"})
        finally:
            os._exit(126)
    deadline = time.monotonic() + BOUND
    os.set_blocking(fd, False)
    try:
        out, gone = _exchange(fd, b"", b"", lambda o: b"> " in o, deadline)
        parts = keys if isinstance(keys, list) else [keys]
        for number, part in enumerate(parts):
            if gone:
                break
            if isinstance(part, Held):
                out, gone = _exchange(fd, out, XOFF + part, lambda o: True, deadline)
                time.sleep(HOLD)
                part = XON
            last = number == len(parts) - 1
            start = len(out) + len(part)  # past the part's echo, at least
            def prompted(o, start=start, last=last):
                return (not last and len(o) > start and o.endswith((b"> ", b". ")) and
                        (edited is None or edited not in o or _editing(fd)))
            out, gone = _exchange(fd, out, part, prompted, deadline)
    finally:
        if not gone:
            os.kill(pid, 9)
        _, status, used = os.wait4(pid, 0)
        if usage is not None:
            usage.append(used)
        if modes is not None:
            modes.append(termios.tcgetattr(fd))
        os.close(fd)
    code = os.waitstatus_to_exitcode(status)
    if not gone:
        raise AssertionError(f"still running after {BOUND} s; the terminal showed {out[-300:]!r}")
    return out, code
