# test_console_win.py: the console spiral.exe opens under wine, read from its screen buffer by
# another process: the three path lines for the working directory as Windows names it, the
# trace line, then nothing but one "0" per frame; with the sheet missing, the trace line's -1
# and a run of -1s.
#
# DEPENDENCIES: wine_harness.py (wine, read_console.exe).
import os
import unittest

import wine_harness
from wine_harness import harness

FRAMES = 30  # numbers on the console before it is read


class ConsoleTest(wine_harness.WineTestCase):

    def expected_startup(self, program, handle):
        sheet = wine_harness.windows_path(program.workdir) + "\\data\\texture\\bullet2.png"
        text = "FullPath : %s\nFullPath Length : %d\nFilePart : bullet2.png\n%s[91]:%d" % (
            sheet, len(sheet), os.path.join(harness.source_dir(), "Source.cpp"), handle)
        return wine_harness.console_rows(text)

    def test_startup_lines_and_numbers(self):
        wine = self.start_wine()
        for name, with_sheet, number in (("sheet loaded", True, 0), ("sheet missing", False, -1)):
            with self.subTest(name):
                program, window = self.start_frame_loop(wine, with_sheet=with_sheet)
                program.wait_for_frames(FRAMES)
                rows, _ = program.console()
                startup = self.expected_startup(program, number)
                self.assertEqual(rows[:len(startup)], startup, program.describe())
                numbers = "".join(rows[len(startup):]).strip()
                self.assertRegex(numbers, r"\A(?:%s)+\Z" % str(number))
                self.assertGreaterEqual(harness.count_frames(numbers), FRAMES)
                # Every row but the last one being written is full: no separators, no breaks.
                number_rows = [row for row in rows[len(startup):] if row]
                for row in number_rows[:-1]:
                    self.assertEqual(len(row), wine_harness.CONSOLE_COLUMNS)
                self.assertEqual(self.end_with_escape(program, window), 0, program.describe())


if __name__ == "__main__":
    unittest.main()
