# test_installed.py: the installed Debian package as a user meets it - started through its
# desktop entry's Exec line on an X server of its own, with a fresh home: the window is shown,
# Log.txt (its first line the program's name and version) is in ~/.local/share/spiral, where
# data/ links to the installed sheet; a second start is refused with 255; Escape ends the first
# with 0. Run by scripts/test-release.sh once the package is installed; SPIRAL_NAME_LINE names
# the version line it expects.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool); the installed package.
import configparser
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

from harness.common import wait_for
from harness.program import EXIT_TIMEOUT, OUTPUT_TIMEOUT, hold_until_end, in_lock_namespace
from harness.xserver import WINDOW_TIMEOUT, Display

DESKTOP_ENTRY = "/usr/share/applications/spiral.desktop"
REFUSED_STATUS = 255
# A desktop session's PATH for a user on Debian, which has /usr/games
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"


def exec_command():
    """The desktop entry's Exec line as a command, field codes (%f, %U, ...) left out."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.read(DESKTOP_ENTRY)
    return [word for word in shlex.split(entry["Desktop Entry"]["Exec"])
            if not (len(word) == 2 and word.startswith("%"))]


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class Launched:
    """One start of the Exec line, in the test's own lock places (harness.program)."""

    def __init__(self, test, env, lock_dirs):
        self.output = tempfile.TemporaryFile()
        test.addCleanup(self.output.close)
        self.process = subprocess.Popen(in_lock_namespace(exec_command(), lock_dirs), env=env,
                                        cwd="/", stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        test.addCleanup(self.stop)

    def wait(self, timeout=EXIT_TIMEOUT):
        return self.process.wait(timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def describe(self):
        self.output.seek(0)
        return "status %s, output:\n%s" % (self.process.poll(),
                                           self.output.read()[-2000:].decode(errors="replace"))


class InstalledTest(unittest.TestCase):

    def test_started_from_its_menu_entry(self):
        display = Display(window_manager=True)
        self.addCleanup(display.close)
        display.start()
        env = display.env()  # HOME: the display's fresh directory
        env["PATH"] = USER_PATH
        env.pop("XDG_DATA_HOME", None)
        data_dir = os.path.join(env["HOME"], ".local", "share", "spiral")
        lock_dirs = [tempfile.mkdtemp(prefix="spiral-lock-") for _ in range(2)]
        for directory in lock_dirs:
            self.addCleanup(shutil.rmtree, directory, True)

        first = Launched(self, env, lock_dirs)
        window = wait_for(lambda: first.process.poll() is None and display.find_windows(),
                          WINDOW_TIMEOUT, "the window of the program started from its entry")[0]
        self.assertEqual(display.geometry(window)[2:], (1280, 960), first.describe())
        log_path = os.path.join(data_dir, "Log.txt")
        log = wait_for(lambda: os.path.exists(log_path) and read_text(log_path),
                       OUTPUT_TIMEOUT, "Log.txt in %s" % data_dir)
        self.assertTrue(log.startswith(os.environ["SPIRAL_NAME_LINE"] + "\n"), log)
        self.assertEqual(os.readlink(os.path.join(data_dir, "data")), "/usr/share/spiral/data")

        second = Launched(self, env, lock_dirs)
        self.assertEqual(second.wait(), REFUSED_STATUS, second.describe())

        display.wait_for_focus(window)
        self.assertEqual(hold_until_end(display, first), 0, first.describe())
        self.assertIn("Image: loaded data/texture/bullet2.png", read_text(log_path))


if __name__ == "__main__":
    unittest.main()
