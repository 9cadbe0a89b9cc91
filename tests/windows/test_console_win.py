# test_console_win.py: the console spiral.exe opens under wine, read from its screen buffer by
# another process: the three path lines for the working directory as Windows names it, the
# trace line, then nothing but one "0" per frame; with the sheet missing, the trace line's -1
# and a run of -1s.
#
# DEPENDENCIES: harness.wine (wine, read_console.exe).
import unittest

from harness.common import wait_for
from harness.program import OUTPUT_TIMEOUT, count_frames, trace_line
from harness.wine import CONSOLE_COLUMNS, WineTestCase, console_rows, windows_path

FRAMES = 30  # numbers on the console before it is read


class ConsoleTest(WineTestCase):

    def expected_startup(self, program, handle):
        sheet = windows_path(program.workdir) + "\\data\\texture\\bullet2.png"
        text = "FullPath : %s\nFullPath Length : %d\nFilePart : bullet2.png\n%s" % (
            sheet, len(sheet), trace_line(handle))
        return console_rows(text)

    def test_startup_lines_and_numbers(self):
        wine = self.start_wine()
        for name, with_sheet, number in (("sheet loaded", True, 0), ("sheet missing", False, -1)):
            with self.subTest(name):
                program, window = self.start_frame_loop(wine, use_pty=False,
                                                        with_sheet=with_sheet)
                program.wait_for_frames(FRAMES)
                # A look that found no console (a helper wine was slow to start) looks again.
                rows, _ = wait_for(program.console, OUTPUT_TIMEOUT, "the console's screen buffer")
                startup = self.expected_startup(program, number)
                self.assertEqual(rows[:len(startup)], startup, program.describe())
                numbers = "".join(rows[len(startup):]).strip()
                # The console is read while the program writes: the last "-1" may be half there.
                self.assertRegex(numbers, r"\A(?:%s)+-?\Z" % str(number))
                self.assertGreaterEqual(count_frames(numbers), FRAMES)
                # Every row but the last one being written is full: no separators, no breaks.
                number_rows = [row for row in rows[len(startup):] if row]
                for row in number_rows[:-1]:
                    self.assertEqual(len(row), CONSOLE_COLUMNS)
                self.assertEqual(self.end_with_escape(program, window), 0, program.describe())


if __name__ == "__main__":
    unittest.main()
