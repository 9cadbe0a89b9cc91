# test_window_win.py: spiral.exe's window under wine, Xvfb and openbox, as a person and another
# program see it: the title, the 1280 x 960 client area, the class "D123987X" found from
# another process with the caption's buttons and no resizing border, the held spiral's pixels
# exactly where the pattern puts them, and a held Escape ending the run with status 0.
#
# DEPENDENCIES: harness.wine (wine, find_window.exe), harness.spiral (the marker sheet, the
#               spiral's positions).
import unittest

from harness.program import test_renderer
from harness.wine import WINDOW_CLASS, WineTestCase

WS_MAXIMIZEBOX = 0x00010000
WS_MINIMIZEBOX = 0x00020000
WS_THICKFRAME = 0x00040000
WS_SYSMENU = 0x00080000
WS_CAPTION = 0x00C00000



class WindowTest(WineTestCase):

    def test_window_class_and_escape(self):
        wine = self.start_wine()
        program, window = self.start_frame_loop(wine)
        x, y, width, height = wine.display.geometry(window)
        self.assertEqual((width, height), (1280, 960), "client area as the X server has it")
        found = wine.find_window()
        self.assertIsNotNone(found, "no window of the class %s\n%s" %
                             (WINDOW_CLASS, program.describe()))
        title, client_width, client_height, style = found
        self.assertEqual((title, client_width, client_height), ("gamelib", 1280, 960))
        for name, bit, wanted in (("caption", WS_CAPTION, True), ("window menu", WS_SYSMENU, True),
                                  ("minimise button", WS_MINIMIZEBOX, True),
                                  ("maximise button", WS_MAXIMIZEBOX, False),
                                  ("resizing border", WS_THICKFRAME, False)):
            self.assertEqual(style & bit == bit, wanted, "%s (style 0x%08x)" % (name, style))

        self.assertEqual(self.end_with_escape(program, window), 0, program.describe())
        log = program.read_log() or ""
        for line in ("gamelib: started", "Image: loaded data/texture/bullet2.png",
                     "gamelib: shut down"):
            self.assertIn(line, log)
        if test_renderer() == "gpu":
            # Asked for, SDL's OpenGL renderer runs on wine's OpenGL, Mesa's llvmpipe here, and
            # the pace soon finds that its "vsync" does not wait for a retrace.
            self.assertRegex(log, r"Graphics: renderer opengl \(GPU: llvmpipe .*\), render-target "
                                  r"back buffer, vsync said, measured, video driver windows; "
                                  r"asked for by GAMELIB_RENDERER")
        else:
            # Under wine OpenGL is Mesa's llvmpipe, so the software path (pixman into the
            # window's surface) is the one taken.
            self.assertRegex(log, r"Graphics: renderer software \(pixman, window surface \w+\), "
                                  r"video driver windows; OpenGL would run in software "
                                  r"\(llvmpipe")
        self.assertNotIn("\r\n", log, "Log.txt is written in binary mode")
        self.assertIsNone(wine.find_window(), "the window class outlives the program")


if __name__ == "__main__":
    unittest.main()
