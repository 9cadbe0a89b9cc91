# harness/xorg_dummy.py: two monitors side by side on one X server: Xorg with its dummy video
# driver (no hardware), two of its outputs switched on with xrandr as a user's desktop would,
# the primary one on the right so that "the first monitor" and "the primary one" differ.
#
# TwoMonitorDisplay is a harness.xserver.Display (managed by openbox or another
# WindowManager) whose server is that Xorg; monitors() and primary() say where they are.
#
# DEPENDENCIES: Python 3 standard library; Xorg (xserver-xorg-core) with its dummy driver
#               (xserver-xorg-video-dummy), xrandr (x11-xserver-utils).
# LIMITATIONS:  Xorg must be started as root (as CI and the developers' machines run).
import os
import re
import shutil

from harness.common import HarnessError
from harness.xserver import Display

MONITOR_SIZE = (1920, 1080)  # pixels, each of the two
SECONDARY_OUTPUT = "DUMMY1"  # on the left, at (0, 0)
PRIMARY_OUTPUT = "DUMMY0"  # on the right
TOOLS = ("Xorg", "xrandr")

# The dummy driver with room for both monitors; no input devices (nothing to read them from).
XORG_CONF = """\
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual %d %d
    EndSubSection
EndSection
""" % (2 * MONITOR_SIZE[0], MONITOR_SIZE[1])


def missing_tools():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if not os.path.exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"):
        missing.append("the dummy driver (xserver-xorg-video-dummy)")
    return missing


class TwoMonitorDisplay(Display):
    """Xorg's dummy driver with two monitors side by side, the primary on the right."""

    def __init__(self, window_manager=True):
        super().__init__(window_manager=window_manager,
                         size=(2 * MONITOR_SIZE[0], MONITOR_SIZE[1]))

    def start(self):
        missing = missing_tools()
        if os.geteuid() != 0:
            missing.append("root, to start Xorg")
        if missing:
            raise HarnessError("two monitors cannot be had: missing %s (scripts/test.sh "
                               "installs them)" % ", ".join(missing))
        self._start_server()
        mode = "%dx%d" % MONITOR_SIZE
        self.run(["xrandr", "--addmode", SECONDARY_OUTPUT, mode])
        self.run(["xrandr", "--output", SECONDARY_OUTPUT, "--mode", mode, "--pos", "0x0",
                  "--output", PRIMARY_OUTPUT, "--mode", mode, "--pos",
                  "%dx0" % MONITOR_SIZE[0], "--primary"])
        if len(self.monitors()) != 2:
            raise HarnessError("xrandr made no two monitors:\n%s" %
                               self.run(["xrandr", "--listmonitors"]).stdout)
        if self.window_manager:
            self._start_window_manager()

    def server_command(self, number):
        conf = os.path.join(self.tempdir, "xorg.conf")
        with open(conf, "w") as f:
            f.write(XORG_CONF)
        empty = os.path.join(self.tempdir, "xorg.conf.d")
        os.makedirs(empty, exist_ok=True)
        return ["Xorg", ":%d" % number, "-config", conf, "-configdir", empty, "-noreset",
                "-nolisten", "tcp", "-novtswitch", "-sharevts",
                "-logfile", os.path.join(self.tempdir, "Xorg.log")]

    def server_log(self):
        log = super().server_log()
        try:
            with open(os.path.join(self.tempdir, "Xorg.log"), errors="replace") as f:
                return log + f.read()[-2000:]
        except OSError:
            return log

    def monitors(self):
        """[(output name, (x, y, width, height), primary)] as xrandr lists the monitors."""
        out = self.run(["xrandr", "--listmonitors"]).stdout
        monitors = []
        for match in re.finditer(r"^\s*\d+: \+(\*?)(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+)",
                                 out, re.MULTILINE):
            width, height, x, y = (int(match.group(i)) for i in range(3, 7))
            monitors.append((match.group(2), (x, y, width, height), match.group(1) == "*"))
        return monitors

    def primary(self):
        """(x, y, width, height) of the primary monitor."""
        return next(box for _, box, primary in self.monitors() if primary)
