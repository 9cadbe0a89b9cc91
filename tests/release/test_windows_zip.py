# test_windows_zip.py: spiral.exe as the Windows zip holds it, started under wine from the
# unpacked folder (its data/ beside it) once: its window is shown, it draws frames, Escape
# ends it with 0. Run by scripts/test-release.sh, with SPIRAL_WINDOWS_EXE naming the unpacked
# spiral.exe and the helpers of scripts/test-windows.sh's build (harness.wine).
#
# DEPENDENCIES: harness.wine (wine, find_window.exe, read_console.exe).
import os
import unittest

from harness.wine import WineTestCase, windows_exe

FRAMES = 30  # numbers on the console before Escape


class WindowsZipTest(WineTestCase):

    def test_unpacked_exe_runs(self):
        wine = self.start_wine()
        program, window = self.start_frame_loop(wine, workdir=os.path.dirname(windows_exe()))
        program.wait_for_frames(FRAMES)
        self.assertEqual(self.end_with_escape(program, window), 0, program.describe())


if __name__ == "__main__":
    unittest.main()
