# test_render_reset.py: the GPU path's render target lost and drawn again, and the run ended
# with status 1 when the back buffer cannot be made again - runs the GoogleTest
# program render_reset_tests (render_reset_test.cpp) with GAMELIB_RENDERER=gpu on an Xvfb of its
# own, without a window manager so that nothing covers or moves the window it reads back.
#
# DEPENDENCIES: the harness package (Xvfb); SPIRAL_RENDER_RESET_TESTS names the program.
import os
import shutil
import subprocess
import tempfile
import unittest

from harness.program import WindowTestCase, in_lock_namespace

RUN_TIMEOUT = 120.0  # seconds for the whole program


class RenderResetTest(WindowTestCase):

    def test_lost_render_target_is_drawn_again(self):
        binary = os.environ.get("SPIRAL_RENDER_RESET_TESTS", "")
        self.assertTrue(os.access(binary, os.X_OK), "SPIRAL_RENDER_RESET_TESTS: %r" % binary)
        display = self.start_display(window_manager=False)
        workdir = tempfile.mkdtemp(prefix="spiral-reset-")
        self.addCleanup(shutil.rmtree, workdir, True)
        env = display.env()
        env["GAMELIB_RENDERER"] = "gpu"
        env["XDG_RUNTIME_DIR"] = workdir
        # Its one-copy lock in directories of its own, as every Program's: the library finds
        # the lock from the user's identity, so a copy of this user's running anywhere else on
        # the machine would otherwise refuse its start-up.
        lock_dirs = [os.path.join(workdir, name) for name in ("lock", "fallback")]
        for directory in lock_dirs:
            os.mkdir(directory, 0o700)
        result = subprocess.run(in_lock_namespace([binary], lock_dirs), cwd=workdir, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=RUN_TIMEOUT)
        output = (result.stdout + result.stderr).decode(errors="replace")
        self.assertEqual(result.returncode, 0, output)
        self.assertIn("[  PASSED  ]", output)

        # The reset the GPU path does not come back from: status 1, a line on stderr and in
        # Log.txt (in the case's scratch directory, under TMPDIR).
        scratch = tempfile.mkdtemp(dir=workdir)
        env["TMPDIR"] = scratch
        ending = [binary, "--gtest_also_run_disabled_tests", "--gtest_filter=*DISABLED_*"]
        result = subprocess.run(in_lock_namespace(ending, lock_dirs), cwd=workdir, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=RUN_TIMEOUT)
        output = (result.stdout + result.stderr).decode(errors="replace")
        self.assertEqual(result.returncode, 1, output)
        self.assertNotIn("FAILED", output)
        self.assertIn("gamelib: after the device reset, no render-target back buffer",
                      result.stderr.decode(errors="replace"))
        logs = [os.path.join(scratch, d, "Log.txt") for d in os.listdir(scratch)]
        logs = [path for path in logs if os.path.isfile(path)]
        self.assertEqual(len(logs), 1, output)
        with open(logs[0], encoding="utf-8", errors="replace") as f:
            self.assertIn("the program ends with status 1", f.read())

if __name__ == "__main__":
    unittest.main()
