"""Test locales, made with localedef in a folder of their own: no root needed."""
import atexit
import os
import shutil
import subprocess
import tempfile

FOLDER = tempfile.mkdtemp(prefix="calculator-locales-")
atexit.register(shutil.rmtree, FOLDER, ignore_errors=True)


def environment(name, charmap):
    """The variables that select the locale NAME.CHARMAP, or None when
    localedef cannot make it here (./scripts/deps.sh locales)."""
    path = os.path.join(FOLDER, f"{name}.{charmap}")
    if not os.path.isdir(path):
        made = subprocess.run(["localedef", "-i", name, "-f", charmap, path], capture_output=True)
        if made.returncode > 1:  # 1: made, with warnings
            return None
    return {"LOCPATH": FOLDER, "LC_ALL": f"{name}.{charmap}"}
