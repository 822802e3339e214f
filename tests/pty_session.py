"""The calculator run at a terminal of its own: a pseudo-terminal that the
test drives, the program's standard input, output and error all on it."""
import os
import pty
import select
import termios
import time

BOUND = 20.0  # seconds; every wait is bounded and returns as soon as it can


def _read_until(fd, out, done, deadline):
    while not done(out) and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the program is gone and the terminal with it
            return out, True
        if not chunk:
            return out, True
        out += chunk
    return out, False


def fresh_modes():
    """The modes a new terminal starts with, as termios gives them."""
    controller, terminal = os.openpty()
    try:
        return termios.tcgetattr(terminal)
    finally:
        os.close(controller)
        os.close(terminal)


def at_terminal(argv, keys, limits=None, env=None, modes=None):
    """Runs argv at a terminal under the given resource limits ({resource:
    (soft, hard)}), types keys once the first prompt is shown, and returns
    everything the terminal showed and the status as subprocess gives it
    (negative: the signal that ended the program). Where modes is a list,
    the terminal's modes once the program has ended are appended to it."""
    import resource
    pid, fd = pty.fork()
    if pid == 0:
        try:
            for which, pair in (limits or {}).items():
                resource.setrlimit(which, pair)
            os.execve(argv[0], argv, env or {"TERM": "xterm", "PATH": "/usr/bin:/bin"})
        finally:
            os._exit(126)
    deadline = time.monotonic() + BOUND
    try:
        out, gone = _read_until(fd, b"", lambda o: b"> " in o, deadline)
        if not gone:
            os.write(fd, keys)
            out, gone = _read_until(fd, out, lambda o: False, deadline)
    finally:
        if not gone:
            os.kill(pid, 9)
        _, status = os.waitpid(pid, 0)
        if modes is not None:
            modes.append(termios.tcgetattr(fd))
        os.close(fd)
    code = os.waitstatus_to_exitcode(status)
    if not gone:
        raise AssertionError(f"still running after {BOUND} s; the terminal showed {out[-300:]!r}")
    return out, code
