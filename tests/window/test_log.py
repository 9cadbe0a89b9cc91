# test_log.py: Log.txt when several copies start - twenty at once in one directory, where the
# running copy's log must keep all its own lines and every refused copy's refusal, and a second
# copy in another directory, whose Log.txt is its own and made afresh; one user's copies meet one
# lock whatever their environment says, and a lock place another user made first is said and
# passed over.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool).
import os
import shutil
import tempfile
import unittest

from harness.common import wait_for
from harness.program import EXIT_TIMEOUT, Program, WindowTestCase, lock_places

REFUSED_STATUS = 255  # WinMain's -1 as an exit status
COPIES = 20  # copies started at once
TRIALS = 12  # rounds of them; copies racing to delete and create the log lost lines in one in four
STALE_LINE = "a line an earlier run left in Log.txt"
REFUSAL_LINES = ("二重起動されています、ソフトを終了します\n"
                 "gamelib: started twice: another copy is already running for this user, "
                 "so this one ends\n")
NAME_LINE = os.environ.get("SPIRAL_NAME_LINE", "")  # the program's name and version, from CMake


class ConcurrentStartTest(WindowTestCase):

    def setUp(self):
        super().setUp()
        self.display = self.start_display(window_manager=True)

    def test_twenty_copies_at_once_leave_every_line_in_one_log(self):
        owner = Program(self.display)
        self.addCleanup(owner.close)
        for trial in range(TRIALS):
            with self.subTest(trial=trial):
                self.run_trial(owner)

    def run_trial(self, owner):
        with open(os.path.join(owner.workdir, "Log.txt"), "w") as f:
            f.write(STALE_LINE + "\n")
        copies = [Program(self.display, workdir=owner.workdir,
                                  runtime_dir=owner.runtime_dir) for _ in range(COPIES)]
        try:
            for program in copies:
                program.start()
            # All but one are refused; the one left runs until told to stop.
            wait_for(lambda: sum(p.returncode is not None for p in copies) >= COPIES - 1,
                             EXIT_TIMEOUT, "all copies but one to end")
            running = [p for p in copies if p.running()]
            self.assertEqual(len(running), 1, "\n".join(p.describe() for p in copies))
            runner = running[0]
            for program in copies:
                if program is not runner:
                    self.assertEqual(program.returncode, REFUSED_STATUS, program.describe())
                    self.assertEqual(program.read_output() + program.read_stderr(), b"",
                                     "a refused copy printed something\n" + program.describe())
            window = runner.wait_for_window()
            self.display.wait_for_focus(window, runner)
            self.assertEqual(self.end_with_escape(runner), 0, runner.describe())

            log = runner.read_log() or ""
            self.assertNotIn(STALE_LINE, log, "the earlier run's log was kept")
            for line in ("gamelib: started (", "Image: loaded data/texture/bullet2.png",
                         "gamelib: shut down"):
                self.assertEqual(log.count(line), 1, "%r not once in Log.txt:\n%s" % (line, log))
            self.assertEqual(log.count(REFUSAL_LINES), COPIES - 1,
                             "refusals missing from Log.txt:\n" + log)
            # Every copy's own first lines, the runner's included, are there too: its name and
            # version, then its first call's line.
            self.assertTrue(log.startswith(NAME_LINE + "\n"), log)
            self.assertEqual(log.count(NAME_LINE + "\nConfig: windowed mode\n"), COPIES, log)
        finally:
            for program in copies:
                program.close()

    def test_second_copy_in_another_directory_starts_its_own_log_afresh(self):
        first, window = self.start_frame_loop(self.display)
        second = Program(self.display, runtime_dir=first.runtime_dir)
        self.addCleanup(second.close)
        with open(os.path.join(second.workdir, "Log.txt"), "w") as f:
            f.write(STALE_LINE + "\n")
        second.start()
        self.assertEqual(second.wait(), REFUSED_STATUS, second.describe())

        log = second.read_log() or ""
        self.assertNotIn(STALE_LINE, log, "the second copy appended to an old log")
        self.assertTrue(log.startswith(NAME_LINE + "\nConfig: windowed mode\n"), log)
        self.assertTrue(log.endswith(REFUSAL_LINES), "no full refusal at the end:\n" + log)

        self.assertEqual(self.end_with_escape(first), 0, first.describe())
        self.assertNotIn("二重起動", first.read_log() or "",
                         "the refusal went into the running copy's log in another directory")


    def private_dir(self):
        path = tempfile.mkdtemp(prefix="spiral-private-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def assertSecondCopyRefusedIntoTheFirstsLog(self, first_options, second_options):
        first, _ = self.start_frame_loop(self.display, **first_options)
        second = Program(self.display, workdir=first.workdir, runtime_dir=first.runtime_dir,
                         fallback_dir=first.fallback_dir, **second_options)
        self.addCleanup(second.close)
        second.start()
        self.assertEqual(second.wait(), REFUSED_STATUS, second.describe())
        self.assertTrue(first.running(), first.describe())
        self.assertEqual(self.end_with_escape(first), 0, first.describe())
        log = first.read_log() or ""
        self.assertEqual(log.count(REFUSAL_LINES), 1, "the refusal is not in the log:\n" + log)
        return first, second

    def test_one_user_meets_one_lock_whatever_the_environment_says(self):
        cases = [
            # (name, the first copy's environment changes, the second's)
            ("XDG_RUNTIME_DIR private, then unset", {"XDG_RUNTIME_DIR": self.private_dir()},
             {"XDG_RUNTIME_DIR": None}),
            ("HOME and TMPDIR elsewhere, then unset",
             {"HOME": self.private_dir(), "TMPDIR": self.private_dir()},
             {"HOME": None, "TMPDIR": None}),
        ]
        for name, first_env, second_env in cases:
            with self.subTest(name):
                self.assertSecondCopyRefusedIntoTheFirstsLog({"env_changes": first_env},
                                                             {"env_changes": second_env})

    def test_lock_place_another_user_made_first_is_said_and_passed_over(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to make a directory as another user")
        taken = self.private_dir()
        os.chown(taken, 65534, 65534)
        options = {"runtime_dir": taken, "fallback_dir": self.private_dir(),
                   "env_changes": {"XDG_RUNTIME_DIR": self.private_dir()}}
        first, second = self.assertSecondCopyRefusedIntoTheFirstsLog(
            options, {"env_changes": options["env_changes"]})
        places = lock_places()
        said = ("gamelib: cannot keep the one-copy lock in %s (it belongs to user 65534); "
                "trying %s\n" % (places[0], places[1]))
        for program in (first, second):
            self.assertEqual(program.read_stderr().decode(), said, program.describe())
        self.assertEqual((first.read_log() or "").count(said), 2, first.read_log())
        self.assertEqual(os.listdir(taken), [], "something was made in the other user's place")


if __name__ == "__main__":
    unittest.main()
