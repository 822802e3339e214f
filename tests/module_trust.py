"""Where the calculator will load its line editor module from: the rule of
its loader, for the tests that need editing to start."""
import os
import stat


def trusted_chain(path):
    """Whether path and every folder above it could hold a module the
    program loads: owned by root or by us, and writable by no one else
    unless the sticky bit keeps others' hands off what is in it. The
    program's own path, which the loader starts from, has its links
    resolved."""
    path = os.path.realpath(path)
    while True:
        s = os.stat(path)
        open_to_others = s.st_mode & (stat.S_IWGRP | stat.S_IWOTH) and not s.st_mode & stat.S_ISVTX
        if s.st_uid not in (0, os.geteuid()) or open_to_others:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)
