#!/usr/bin/python3
"""A portal backend for the tests: answers the consent itself and forwards to a headless Mutter.

Serves org.freedesktop.impl.portal.ScreenCast and RemoteDesktop on the portal's bus (argv[1])
and drives org.gnome.Mutter.RemoteDesktop / ScreenCast on Mutter's bus (argv[2]). The answer to
each Start is read from the file argv[3]/answer ("allow", "deny" or "cancel"; allow when
missing); every call's options are appended to argv[3]/calls.log, one JSON object a line.
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.impl.portal.desktop.deskling_test"
PATH = "/org/freedesktop/portal/desktop"
SC = "org.freedesktop.impl.portal.ScreenCast"
RD = "org.freedesktop.impl.portal.RemoteDesktop"
M_RD = "org.gnome.Mutter.RemoteDesktop"
M_SC = "org.gnome.Mutter.ScreenCast"

DBusGMainLoop(set_as_default=True)
portal_bus = dbus.bus.BusConnection(sys.argv[1])
mutter_bus = dbus.bus.BusConnection(sys.argv[2])
folder = sys.argv[3]


def plain(value):
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (int, float)):
        return value
    return str(value)


def log(method, options):
    with open(os.path.join(folder, "calls.log"), "a") as out:
        out.write(json.dumps({"method": method, "options": plain(options)}) + "\n")


def answer():
    try:
        with open(os.path.join(folder, "answer")) as f:
            return f.read().strip()
    except FileNotFoundError:
        return "allow"


class Session(dbus.service.Object):
    def __init__(self, handle):
        super().__init__(portal_bus, handle)
        self.handle = handle
        self.cursor_mode = 0
        self.mutter_session = None
        self.stream_path = None
        self.node = None

    @dbus.service.method("org.freedesktop.impl.portal.Session")
    def Close(self):
        self.stop()

    @dbus.service.signal("org.freedesktop.impl.portal.Session", signature="")
    def Closed(self):
        pass

    def stop(self):
        if self.mutter_session is not None:
            try:
                self.mutter_session.Stop(dbus_interface=M_RD + ".Session")
            except dbus.DBusException:
                pass
            self.mutter_session = None
        sessions.pop(self.handle, None)
        try:
            self.remove_from_connection()
        except LookupError:
            pass

    def start(self):
        rd = mutter_bus.get_object(M_RD, "/org/gnome/Mutter/RemoteDesktop")
        path = rd.CreateSession(dbus_interface=M_RD)
        self.mutter_session = mutter_bus.get_object(M_RD, path)
        session_id = self.mutter_session.Get(M_RD + ".Session", "SessionId",
                                             dbus_interface="org.freedesktop.DBus.Properties")
        sc = mutter_bus.get_object(M_SC, "/org/gnome/Mutter/ScreenCast")
        cast_path = sc.CreateSession({"remote-desktop-session-id": session_id},
                                     dbus_interface=M_SC)
        cast = mutter_bus.get_object(M_SC, cast_path)
        # The portal's cursor modes (1 hidden, 2 embedded, 4 metadata) are Mutter's 0, 1, 2.
        mode = {1: 0, 2: 1, 4: 2}.get(int(self.cursor_mode), 1)
        self.stream_path = cast.RecordMonitor("", {"cursor-mode": dbus.UInt32(mode)},
                                              dbus_interface=M_SC + ".Session")
        nodes = []
        loop = GLib.MainLoop()

        def added(node):
            nodes.append(int(node))
            loop.quit()

        match = mutter_bus.add_signal_receiver(added, "PipeWireStreamAdded", M_SC + ".Stream",
                                               M_SC, self.stream_path)
        self.mutter_session.Start(dbus_interface=M_RD + ".Session")
        GLib.timeout_add_seconds(5, loop.quit)
        loop.run()
        match.remove()
        if not nodes:
            raise RuntimeError("Mutter offered no stream")
        self.node = nodes[0]
        stream = mutter_bus.get_object(M_SC, self.stream_path)
        parameters = stream.Get(M_SC + ".Stream", "Parameters",
                                dbus_interface="org.freedesktop.DBus.Properties")
        size = parameters.get("size", (0, 0))
        return [(dbus.UInt32(self.node),
                 {"size": dbus.Struct((dbus.Int32(size[0]), dbus.Int32(size[1])), signature="ii"),
                  "position": dbus.Struct((dbus.Int32(0), dbus.Int32(0)), signature="ii"),
                  "source_type": dbus.UInt32(1)})]

    def mutter(self, method, *arguments):
        if self.mutter_session is not None:
            # Not waited for, so that input does not queue up behind Mutter's answers.
            getattr(self.mutter_session, method)(*arguments, dbus_interface=M_RD + ".Session",
                                                 reply_handler=lambda *_: None,
                                                 error_handler=lambda e: print(method, e,
                                                                               file=sys.stderr))


sessions = {}


class Backend(dbus.service.Object):
    def __init__(self):
        super().__init__(portal_bus, PATH)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss",
                         out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s",
                         out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == SC:
            return {"AvailableSourceTypes": dbus.UInt32(1),
                    "AvailableCursorModes": dbus.UInt32(1 | 2 | 4),
                    "version": dbus.UInt32(4)}
        if interface == RD:
            return {"AvailableDeviceTypes": dbus.UInt32(1 | 2), "version": dbus.UInt32(2)}
        return {}

    # Both interfaces' CreateSession share the signature.
    @dbus.service.method(RD, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        log("CreateSession", options)
        sessions[str(session_handle)] = Session(session_handle)
        return 0, {}

    @dbus.service.method(RD, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectDevices(self, handle, session_handle, app_id, options):
        log("SelectDevices", options)
        return 0, {}

    @dbus.service.method(SC, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectSources(self, handle, session_handle, app_id, options):
        log("SelectSources", options)
        session = sessions.get(str(session_handle))
        if session is not None:
            session.cursor_mode = options.get("cursor_mode", 2)
        return 0, {}

    @dbus.service.method(RD, in_signature="ooss a{sv}".replace(" ", ""),
                         out_signature="ua{sv}")
    def Start(self, handle, session_handle, app_id, parent_window, options):
        log("Start", options)
        decision = answer()
        if decision == "deny":
            return 1, {}
        if decision == "cancel":
            return 2, {}
        session = sessions.get(str(session_handle))
        if session is None:
            return 2, {}
        try:
            streams = session.start()
        except Exception as failure:  # Mutter's refusal ends this request only
            print("start failed:", failure, file=sys.stderr)
            return 2, {}
        return 0, {"devices": dbus.UInt32(3),
                   "streams": dbus.Array(streams, signature="(ua{sv})")}

    def session(self, handle):
        return sessions.get(str(handle))

    @dbus.service.method(RD, in_signature="oa{sv}udd")
    def NotifyPointerMotionAbsolute(self, handle, options, stream, x, y):
        s = self.session(handle)
        if s:
            s.mutter("NotifyPointerMotionAbsolute", s.stream_path, x, y)

    @dbus.service.method(RD, in_signature="oa{sv}dd")
    def NotifyPointerMotion(self, handle, options, dx, dy):
        s = self.session(handle)
        if s:
            s.mutter("NotifyPointerMotionRelative", dx, dy)

    @dbus.service.method(RD, in_signature="oa{sv}iu")
    def NotifyPointerButton(self, handle, options, button, state):
        s = self.session(handle)
        if s:
            s.mutter("NotifyPointerButton", button, bool(state))

    @dbus.service.method(RD, in_signature="oa{sv}dd")
    def NotifyPointerAxis(self, handle, options, dx, dy):
        s = self.session(handle)
        if s:
            s.mutter("NotifyPointerAxis", dx, dy, dbus.UInt32(0))

    @dbus.service.method(RD, in_signature="oa{sv}ui")
    def NotifyPointerAxisDiscrete(self, handle, options, axis, steps):
        s = self.session(handle)
        if s:
            s.mutter("NotifyPointerAxisDiscrete", axis, steps)

    @dbus.service.method(RD, in_signature="oa{sv}iu")
    def NotifyKeyboardKeycode(self, handle, options, keycode, state):
        s = self.session(handle)
        if s:
            s.mutter("NotifyKeyboardKeycode", dbus.UInt32(keycode), bool(state))

    @dbus.service.method(RD, in_signature="oa{sv}iu")
    def NotifyKeyboardKeysym(self, handle, options, keysym, state):
        s = self.session(handle)
        if s:
            s.mutter("NotifyKeyboardKeysym", dbus.UInt32(keysym), bool(state))


backend = Backend()
# The ScreenCast interface's CreateSession, for casts without a remote desktop.
name = dbus.service.BusName(NAME, portal_bus)
GLib.MainLoop().run()
