# harness: the Python test package, shared by the real-window tests (tests/window, and
# tests/desktops under the desktops' own window managers), the native
# Wayland tests (tests/wayland), the Windows build's window tests under wine (tests/windows),
# the frame capture tool's tests (tests/capture) and bench/measure.py. Import names from its modules:
#
#   harness.common   failures, waiting under a deadline, starting helpers with their logs and
#                    stopping processes, the source tree and its sprite sheet, a process's CPU
#                    time, threads and peak memory
#   harness.images   pictures: PNG files (read through ImageMagick), screenshots, a PNG writer
#   harness.xserver  an Xvfb of a test's own with openbox (or another WindowManager), the X
#                    client tools, keys through XTEST, another client's window
#   harness.mutter, harness.kwin, harness.xfwm4
#                    GNOME's, KDE's and Xfce's window managers for an Xvfb of the harness's;
#                    headless mutter and kwin_wayland as Wayland compositors (mutter's keys:
#                    mutter_remote_desktop.py, a helper process)
#   harness.xorg_dummy  two monitors side by side on Xorg's dummy driver
#   harness.desktop  DesktopTestCase: the shared scenarios under one desktop's window manager
#   harness.wayland_desktop  WaylandDesktopTestCase: the same under a desktop's compositor
#   harness.sway     a headless sway of a test's own, its virtual keyboard, swaymsg and grim;
#                    WaylandTestCase
#   harness.program  one run of the built program, its console and Log.txt; WindowTestCase
#   harness.spiral   the spiral worked out on its own, and the marker sheet that shows it
#   harness.capture  running spiral-capture; CaptureTestCase
#   harness.wine     the Windows build under wine: a prefix of a test's own, spiral.exe's
#                    console and window as another Windows process sees them; WineTestCase
#
# The behaviours every display kind shows are written once beside it, in tests/scenarios, on
# the calls WindowTestCase, WaylandTestCase and WineTestCase all offer.
#
# CTest puts tests/ on PYTHONPATH and names the built files in the environment (see
# tests/python_tests.cmake, tests/CMakeLists.txt, and tests/windows/CMakeLists.txt for the
# Windows build).
