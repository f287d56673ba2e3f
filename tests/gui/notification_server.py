"""A stand-in for the desktop's notification server and file manager on a
private session bus: records each Notify call (and each ShowFolders call)
as a line of JSON in the file LOG, and with --answer ACTION invokes that
action of every notification that offers one, as a user's click does.

notification_server.py LOG [--answer ACTION]
Prints "ready" once both names are owned."""

import argparse
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class Server(dbus.service.Object):
    def __init__(self, bus, log, answer):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log, self.answer, self.last = log, answer, 0

    def record(self, entry):
        with open(self.log, "a") as f:
            f.write(json.dumps(entry) + "\n")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i",
                         out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.last += 1
        self.record({"app": str(app), "summary": str(summary), "body": str(body),
                     "actions": [str(a) for a in actions], "icon": str(icon),
                     "urgency": int(hints.get("urgency", -1))})
        if self.answer and self.answer in actions[::2]:
            GLib.timeout_add(200, self.ActionInvoked, dbus.UInt32(self.last), self.answer)
        return dbus.UInt32(self.last)

    @dbus.service.method("org.freedesktop.Notifications", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method("org.freedesktop.Notifications", out_signature="ssss")
    def GetServerInformation(self):
        return ["stand-in", "umlautix tests", "1", "1.2"]

    @dbus.service.method("org.freedesktop.Notifications", in_signature="u")
    def CloseNotification(self, id):
        self.NotificationClosed(id, dbus.UInt32(3))

    @dbus.service.signal("org.freedesktop.Notifications", signature="us")
    def ActionInvoked(self, id, action):
        return False

    @dbus.service.signal("org.freedesktop.Notifications", signature="uu")
    def NotificationClosed(self, id, reason):
        pass


class FileManager(dbus.service.Object):
    def __init__(self, bus, server):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.server = server

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass")
    def ShowFolders(self, uris, startup):
        self.server.record({"show_folders": [str(u) for u in uris]})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--answer")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName(n, bus) for n in
             ("org.freedesktop.Notifications", "org.freedesktop.FileManager1")]
    server = Server(bus, args.log, args.answer)
    manager = FileManager(bus, server)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del names, manager


if __name__ == "__main__":
    main()
