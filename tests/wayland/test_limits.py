# test_limits.py: resource limits under sway are failures like any other - a file-size limit
# the frames' shared memory does not fit (at the start, or when the window goes full screen),
# and an address space too small for a resize: the program says so in Log.txt and either ends
# with 255 at the start or goes on at the frame's own size, never killed by a signal or an
# abort.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg).
import os
import resource
import unittest

from harness.common import wait_for
from harness.program import spiral_binary
from harness.sway import WaylandTestCase
from harness.xserver import WINDOW_TIMEOUT

MIB = 1 << 20
FRAMES_AFTER = 30  # frames that must follow the full-screen request: the run goes on
# The start's four 1280 x 960 buffers take 19.7 MB of shared memory, full screen's on the
# 1920 x 1080 output 33.2 MB.
FSIZE_AT_START = 10 * MIB
FSIZE_AT_RESIZE = 25 * MIB
AS_HEADROOM = 2 * MIB  # address space left beyond what the running program has mapped


def sanitized():
    """True for a build with AddressSanitizer, whose shadow memory no address-space limit fits."""
    with open(spiral_binary(), "rb") as f:
        return b"__asan_init" in f.read()


def mapped_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize for %d" % pid)


class LimitsTest(WaylandTestCase):

    def test_file_size_limit_at_the_start_ends_it_with_255_and_a_line(self):
        program = self.start_program(self.compositor, limits={resource.RLIMIT_FSIZE: FSIZE_AT_START})
        self.assertEqual(program.wait(), 255, program.describe())
        self.assertIn("Window: no shared memory for the frames: File too large",
                      program.read_log() or "", program.describe())

    def test_limits_at_a_resize_keep_the_run_going(self):
        cases = [
            # (name, the limit set while it runs, what the log says)
            ("file size", lambda pid: (resource.RLIMIT_FSIZE, FSIZE_AT_RESIZE),
             "Window: no shared memory for the frames: File too large"),
            ("address space", lambda pid: (resource.RLIMIT_AS, mapped_bytes(pid) + AS_HEADROOM),
             "Window: out of memory for the frame across a resize"),
        ]
        for name, limit, line in cases:
            with self.subTest(name):
                if name == "address space" and sanitized():
                    self.skipTest("no address-space limit fits the sanitizers' shadow memory")
                program, _ = self.start_frame_loop(self.compositor)
                which, value = limit(program.proc.pid)
                resource.prlimit(program.proc.pid, which, (value, value))
                self.compositor.command("[pid=%d] fullscreen enable" % program.proc.pid)
                wait_for(lambda: line in (program.read_log() or "") or not program.running(),
                         WINDOW_TIMEOUT, "the line " + line)
                self.assertTrue(program.running(), program.describe())
                program.wait_for_frames(FRAMES_AFTER)
                self.assertIn(line, program.read_log() or "", program.describe())
                self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()
