"""Each case of a unittest file as a ctest entry of its own, so that ctest
runs them side by side: tests/CMakeLists.txt asks the file for its entries
when it configures, and again whenever the file changes.

A file imports this before it reads its own arguments and ends with
entries.main(). `FILE ARGS --list` prints its entries, one a line, and
`FILE ARGS --entry NAME` runs one of them; with neither the file runs
whole, as unittest runs it. An entry is a test method (Class.test_name),
less the methods that the build's own kind skips; a method marked with
@rows(TABLE, PER_ENTRY) runs the rows of a table, PER_ENTRY rows an entry
(Class.test_name.0, .1, ...), and is handed them numbered as in the whole
table."""
import functools
import math
import sys
import unittest

SKIPPED = 77  # ctest's code for a test that could not run here

LISTING = "--list" in sys.argv
ENTRY = None
if LISTING:
    sys.argv.remove("--list")
if "--entry" in sys.argv:
    at = sys.argv.index("--entry")
    ENTRY = sys.argv[at + 1]
    del sys.argv[at:at + 2]

_part = {}  # the method's qualified name: the part of its table that this run takes


def rows(table, per_entry):
    """Marks a method that takes the rows of `table`, as (number, row) pairs."""
    def mark(method):
        @functools.wraps(method)
        def run(self):
            numbered = list(enumerate(table))
            part = _part.get(method.__qualname__)
            if part is not None:
                numbered = numbered[part * per_entry:(part + 1) * per_entry]
            return method(self, numbered)
        run.parts = max(1, math.ceil(len(table) / per_entry))
        return run
    return mark


def _skipped(case):
    method = getattr(case, case._testMethodName)
    return getattr(type(case), "__unittest_skip__", False) or getattr(method, "__unittest_skip__", False)


def _cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from _cases(test)
        else:
            yield test


def _entries(module):
    for case in _cases(unittest.defaultTestLoader.loadTestsFromModule(module)):
        if _skipped(case):
            continue
        name = f"{type(case).__name__}.{case._testMethodName}"
        parts = getattr(getattr(case, case._testMethodName), "parts", None)
        if parts is None:
            yield name
        else:
            yield from (f"{name}.{part}" for part in range(parts))


def main(ready=lambda: None):
    """Lists the entries, or runs one, or all; `ready` gives the reason why
    nothing can run here (a tool missing), or None."""
    module = sys.modules["__main__"]
    if LISTING:
        print("\n".join(_entries(module)))
        sys.exit(0)
    reason = ready()
    if reason is not None:
        print(f"skipped: {reason}")
        sys.exit(SKIPPED)
    if ENTRY is None:
        unittest.main(module=module)
    class_name, method_name, *part = ENTRY.split(".")
    if part:
        _part[f"{class_name}.{method_name}"] = int(part[0])
    suite = unittest.defaultTestLoader.loadTestsFromName(f"{class_name}.{method_name}", module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped and len(result.skipped) == result.testsRun:
        print(f"skipped: {result.skipped[0][1]}")
        sys.exit(SKIPPED)
    sys.exit(0)
