# harness/mutter_remote_desktop.py: keys for a headless mutter on Wayland, as a separate
# process: mutter's seat has a keyboard only once a RemoteDesktop session (its D-Bus API) sends
# keys, and a session lives only as long as the D-Bus connection that made it, so this keeps
# one open. It reads "CODE 1" (press) or "CODE 0" (release) lines, Linux input codes, on stdin
# and answers each with "ok" once mutter has taken it; "ready" once the session has started.
#
# Run by harness.mutter with a Python that has Debian's python3-dbus (the system one): the
# harness itself keeps to the standard library.
#
# DEPENDENCIES: python3-dbus; DBUS_SESSION_BUS_ADDRESS naming mutter's session bus.
import sys

import dbus

SERVICE = "org.gnome.Mutter.RemoteDesktop"
SESSION = "org.gnome.Mutter.RemoteDesktop.Session"


def main():
    bus = dbus.SessionBus()
    desktop = bus.get_object(SERVICE, "/org/gnome/Mutter/RemoteDesktop")
    path = desktop.CreateSession(dbus_interface=SERVICE)
    session = bus.get_object(SERVICE, path)
    session.Start(dbus_interface=SESSION)
    print("ready", flush=True)
    for line in sys.stdin:
        code, down = line.split()
        session.NotifyKeyboardKeycode(dbus.UInt32(int(code)), dbus.Boolean(down == "1"),
                                      dbus_interface=SESSION)
        print("ok", flush=True)
    session.Stop(dbus_interface=SESSION)


if __name__ == "__main__":
    main()
