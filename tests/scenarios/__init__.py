# scenarios: what the program does in a window, written once and run on each display kind. A
# module holds one behaviour as a mixin of test methods; tests/window/test_<behaviour>.py runs
# it on an X server (harness.program.WindowTestCase), tests/wayland/test_<behaviour>.py under
# sway (harness.sway.WaylandTestCase) and tests/windows/test_<behaviour>_win.py for the Windows
# build under wine (harness.wine.WineTestCase), so each kind keeps its CTest name and label.
#
# A scenario asks its test case for what differs between the kinds: start_screen(kind) for
# each of SCREENS, pauses(screen), restore_focus(screen) and close_window(screen, program,
# window); the rest (starting programs, keys, the frame counts, the assertions) is the same.
#
#   scenarios.desktop  the window focused, its frame centred, kept on small screens (run by
#                      tests/desktops on each desktop's window manager)
#   scenarios.close    closing the window while the frame loop runs and while it is paused
#   scenarios.escape   Escape held from the start, tapped between key tests, held to the end,
#                      and pressed while the window is paused
#   scenarios.focus    the pause in each way the kind pauses a window, and the resume from it
#   scenarios.held_spiral  the held spiral's bullets where they must be, and standing still
#   scenarios.pace     the passes follow the display's refresh, neither crawling nor spinning
