#!/usr/bin/python3
"""Stand-in for the desktop portal's file chooser on a private session bus.

Usage: fake_file_chooser_portal.py BUS_ADDRESS STATE_DIR

Serves org.freedesktop.portal.FileChooser (OpenFile, SaveFile) at
/org/freedesktop/portal/desktop under org.freedesktop.portal.Desktop. Each
caller is told apart by its process id: the call is logged as one JSON line
to STATE_DIR/calls/PID.jsonl (method, parent window, title, the options
decoded), and answered from STATE_DIR/answers/PID.json
({"response": 0, "uris": [...]}, or {"silent": true} for a dialog that never
answers; without that file the response is 2). The answer is the Response
signal of a request object at the path the handle token names, sent a moment
after the call returns, or with "early": true before the call's reply.
"""
import json
import os
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.FileChooser"
REQUEST_IFACE = "org.freedesktop.portal.Request"


def plain(value):
    """D-Bus values as JSON-friendly ones; byte arrays as text without the NUL."""
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(value).rstrip(b"\0").decode("utf-8", "replace")
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32, dbus.UInt64, dbus.Int64, dbus.Byte)):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    return value


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST_IFACE, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST_IFACE, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class FileChooser(dbus.service.Object):
    def __init__(self, bus, state_dir):
        super().__init__(bus, PATH)
        self.bus = bus
        self.state_dir = state_dir

    def caller_pid(self, sender):
        proxy = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        return int(dbus.Interface(proxy, "org.freedesktop.DBus").GetConnectionUnixProcessID(sender))

    def handle(self, method, sender, parent, title, options):
        pid = self.caller_pid(sender)
        entry = {"method": method, "parent": str(parent), "title": str(title), "options": plain(options)}
        os.makedirs(os.path.join(self.state_dir, "calls"), exist_ok=True)
        with open(os.path.join(self.state_dir, "calls", "%d.jsonl" % pid), "a") as f:
            f.write(json.dumps(entry) + "\n")
        answer = {"response": 2, "uris": []}
        try:
            with open(os.path.join(self.state_dir, "answers", "%d.json" % pid)) as f:
                answer = json.load(f)
        except (OSError, ValueError):
            pass
        token = str(options.get("handle_token", "t%d" % pid))
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)

        def respond():
            results = {}
            if answer.get("uris"):
                results["uris"] = dbus.Array(answer["uris"], signature="s")
            request.Response(dbus.UInt32(answer.get("response", 2)), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        if answer.get("early"):
            respond()
        elif not answer.get("silent"):
            GLib.timeout_add(20, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(IFACE, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.handle("OpenFile", sender, parent, title, options)

    @dbus.service.method(IFACE, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.handle("SaveFile", sender, parent, title, options)


if __name__ == "__main__":
    address, state_dir = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    name = dbus.service.BusName(NAME, bus)
    FileChooser(bus, state_dir)
    GLib.MainLoop().run()
