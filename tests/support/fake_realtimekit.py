#!/usr/bin/python3
"""Stand-in for org.freedesktop.RealtimeKit1 on a private bus.

Usage: fake_realtimekit.py BUS_ADDRESS LOG_FILE

Answers the calls a client makes and logs each as one line
("MakeThreadRealtimeWithPID pid=.. tid=.. priority=.. policy=.."). It applies
SCHED_RR (reset on fork) to the thread like the real service; where the
process may not do that it applies SCHED_BATCH instead, so a client can still
see the policy change and its own restore.
"""
import os
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

IFACE = "org.freedesktop.RealtimeKit1"
PATH = "/org/freedesktop/RealtimeKit1"
PROPS = {
    "MaxRealtimePriority": dbus.Int32(20),
    "MinNiceLevel": dbus.Int32(-15),
    "RTTimeUSecMax": dbus.Int64(200000),
}


def log(line):
    with open(LOG_PATH, "a") as f:
        f.write(line + "\n")


def apply_realtime(tid, priority):
    try:
        os.sched_setscheduler(tid, os.SCHED_RR | os.SCHED_RESET_ON_FORK, os.sched_param(priority))
        return "rr"
    except PermissionError:
        os.sched_setscheduler(tid, os.SCHED_BATCH, os.sched_param(0))
        return "batch"


class RealtimeKit(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature="ttu", out_signature="")
    def MakeThreadRealtimeWithPID(self, pid, tid, priority):
        try:
            applied = apply_realtime(int(tid), int(priority))
        except OSError as e:
            log("MakeThreadRealtimeWithPID pid=%d tid=%d priority=%d failed=%s" % (pid, tid, priority, e))
            raise dbus.exceptions.DBusException(str(e), name="org.freedesktop.DBus.Error.Failed")
        log("MakeThreadRealtimeWithPID pid=%d tid=%d priority=%d policy=%s" % (pid, tid, priority, applied))

    @dbus.service.method(IFACE, in_signature="tu", out_signature="")
    def MakeThreadRealtime(self, tid, priority):
        applied = apply_realtime(int(tid), int(priority))
        log("MakeThreadRealtime tid=%d priority=%d policy=%s" % (tid, priority, applied))

    @dbus.service.method(IFACE, in_signature="tti", out_signature="")
    def MakeThreadHighPriorityWithPID(self, pid, tid, nice):
        log("MakeThreadHighPriorityWithPID pid=%d tid=%d nice=%d" % (pid, tid, nice))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        log("Get %s" % name)
        if interface != IFACE or name not in PROPS:
            raise dbus.exceptions.DBusException("no property " + name,
                                                name="org.freedesktop.DBus.Error.InvalidArgs")
        return PROPS[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return PROPS if interface == IFACE else {}


if __name__ == "__main__":
    address, LOG_PATH = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    name = dbus.service.BusName(IFACE, bus)
    RealtimeKit(bus, PATH)
    GLib.MainLoop().run()
