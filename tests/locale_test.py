#!/usr/bin/env python3
"""The language does not change with the user's locale: in a pipe, the same
bytes come out under German locales as under the C locale."""
import os
import subprocess
import sys
import unittest

import locales

CALCULATOR = sys.argv.pop(1) if len(sys.argv) > 1 else "calculator"
# A decimal point, a decimal comma, a byte that is a letter in ISO-8859-1,
# the same letter in UTF-8, and a large number.
SCRIPT = b"0.5+1; 1,5; let caf\xe9 = 2; let \xc3\xa9 = 3; 1234567*1000;"


def run(environment):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    env.update(environment)
    calc = subprocess.run([CALCULATOR], input=SCRIPT, capture_output=True, env=env, timeout=60)
    return calc.stdout, calc.stderr, calc.returncode


class GermanLocales(unittest.TestCase):
    def test_same_bytes_as_in_the_c_locale(self):
        expected = run({"LC_ALL": "C"})
        self.assertEqual(expected, (b"> = 1.5\n> > > > = 1.23457e+09\n> ", b"Bad token\n" * 6, 0))
        for charmap in ("UTF-8", "ISO-8859-1"):
            with self.subTest(charmap):
                environment = locales.environment("de_DE", charmap)
                if environment is None:
                    self.skipTest("localedef cannot make the locale (./scripts/deps.sh locales)")
                self.assertEqual(run(environment), expected)


if __name__ == "__main__":
    unittest.main()
