#!/usr/bin/python3
"""A desktop portal for the tests: answers the consent itself and forwards to a headless Mutter.

    stand_in_portal.py PORTAL_BUS MUTTER_BUS FOLDER [frontend VERSION]

By default it is a portal backend: org.freedesktop.impl.portal.ScreenCast and RemoteDesktop for
the real xdg-desktop-portal on PORTAL_BUS. With "frontend" it is the portal itself
(org.freedesktop.portal.Desktop with RemoteDesktop of VERSION, ScreenCast, Request and Session
objects), which keeps permissions from version 2 on the way later portals do: a Start that asks
for persist_mode gets a restore token, each token is good for one later start, and an unknown
token means asking again. Either way it drives org.gnome.Mutter.RemoteDesktop / ScreenCast on
MUTTER_BUS. The answer to each dialog is read from FOLDER/answer ("allow", "deny" or "cancel";
allow when missing; "once" allows without keeping the permission); every call's options are
appended to FOLDER/calls.log, one JSON object a line, and a "Dialog" line each time the
dialog would be shown.
"""
import json
import os
import socket
import sys
import uuid

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.impl.portal.desktop.deskling_test"
PATH = "/org/freedesktop/portal/desktop"
SC = "org.freedesktop.impl.portal.ScreenCast"
RD = "org.freedesktop.impl.portal.RemoteDesktop"
F_SC = "org.freedesktop.portal.ScreenCast"
F_RD = "org.freedesktop.portal.RemoteDesktop"
M_RD = "org.gnome.Mutter.RemoteDesktop"
M_SC = "org.gnome.Mutter.ScreenCast"

DBusGMainLoop(set_as_default=True)
portal_bus = dbus.bus.BusConnection(sys.argv[1])
mutter_bus = dbus.bus.BusConnection(sys.argv[2])
folder = sys.argv[3]
frontend = len(sys.argv) > 5 and sys.argv[4] == "frontend"
frontend_version = int(sys.argv[5]) if frontend else 0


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


def input_methods(interface):
    """The Notify calls, forwarded to the session's Mutter session: the backend's and the
    portal's carry the same arguments, on interfaces of different names."""

    def forward(handle, method, *arguments):
        session = sessions.get(str(handle))
        if session is not None:
            session.mutter(method, *arguments)

    class Input(dbus.service.Object):
        @dbus.service.method(interface, in_signature="oa{sv}udd")
        def NotifyPointerMotionAbsolute(self, handle, options, stream, x, y):
            session = sessions.get(str(handle))
            if session is not None:
                session.mutter("NotifyPointerMotionAbsolute", session.stream_path, x, y)

        @dbus.service.method(interface, in_signature="oa{sv}dd")
        def NotifyPointerMotion(self, handle, options, dx, dy):
            forward(handle, "NotifyPointerMotionRelative", dx, dy)

        @dbus.service.method(interface, in_signature="oa{sv}iu")
        def NotifyPointerButton(self, handle, options, button, state):
            forward(handle, "NotifyPointerButton", button, bool(state))

        @dbus.service.method(interface, in_signature="oa{sv}dd")
        def NotifyPointerAxis(self, handle, options, dx, dy):
            forward(handle, "NotifyPointerAxis", dx, dy, dbus.UInt32(0))

        @dbus.service.method(interface, in_signature="oa{sv}ui")
        def NotifyPointerAxisDiscrete(self, handle, options, axis, steps):
            forward(handle, "NotifyPointerAxisDiscrete", axis, steps)

        @dbus.service.method(interface, in_signature="oa{sv}iu")
        def NotifyKeyboardKeycode(self, handle, options, keycode, state):
            forward(handle, "NotifyKeyboardKeycode", dbus.UInt32(keycode), bool(state))

        @dbus.service.method(interface, in_signature="oa{sv}iu")
        def NotifyKeyboardKeysym(self, handle, options, keysym, state):
            forward(handle, "NotifyKeyboardKeysym", dbus.UInt32(keysym), bool(state))

    return Input


def properties(interface):
    if interface in (SC, F_SC):
        return {"AvailableSourceTypes": dbus.UInt32(1),
                "AvailableCursorModes": dbus.UInt32(1 | 2 | 4),
                "version": dbus.UInt32(4)}
    if interface == RD:
        return {"AvailableDeviceTypes": dbus.UInt32(1 | 2), "version": dbus.UInt32(2)}
    if interface == F_RD:
        return {"AvailableDeviceTypes": dbus.UInt32(1 | 2),
                "version": dbus.UInt32(frontend_version)}
    return {}


def decide(session, asking=True):
    """The dialog's answer (or a kept permission's) as a portal response: (code, results)."""
    decision = answer() if asking else "allow"
    if decision == "deny":
        return 1, {}
    if decision == "cancel" or session is None:
        return 2, {}
    try:
        streams = session.start()
    except Exception as failure:  # Mutter's refusal ends this request only
        print("start failed:", failure, file=sys.stderr)
        return 2, {}
    return 0, {"devices": dbus.UInt32(3),
               "streams": dbus.Array(streams, signature="(ua{sv})")}


class Backend(input_methods(RD)):
    def __init__(self):
        super().__init__(portal_bus, PATH)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss",
                         out_signature="v")
    def Get(self, interface, name):
        return properties(interface)[name]

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s",
                         out_signature="a{sv}")
    def GetAll(self, interface):
        return properties(interface)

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

    @dbus.service.method(RD, in_signature="oossa{sv}",
                         out_signature="ua{sv}")
    def Start(self, handle, session_handle, app_id, parent_window, options):
        log("Start", options)
        log("Dialog", {})
        return decide(sessions.get(str(session_handle)))


# ---- the portal itself, for portals newer than Debian 12's ----

class FrontendSession(Session):
    def __init__(self, handle):
        super().__init__(handle)
        self.persist_mode = 0
        self.restore_token = None

    @dbus.service.method("org.freedesktop.portal.Session")
    def Close(self):
        self.stop()


class Request(dbus.service.Object):
    """One call's Request: answered later on the main loop, after the call has returned."""

    def __init__(self, path, work):
        super().__init__(portal_bus, path)
        self.path = path
        self.closed = False
        GLib.idle_add(self.respond, work)

    def respond(self, work):
        if not self.closed:
            code, results = work()
            if not self.closed:
                self.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
        self.forget()
        return False

    def forget(self):
        try:
            self.remove_from_connection()
        except LookupError:
            pass

    @dbus.service.method("org.freedesktop.portal.Request")
    def Close(self):
        self.closed = True
        self.forget()

    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


# Restore tokens the portal has handed out and not yet seen back: each is good for one start.
kept = set()


class Frontend(input_methods(F_RD)):
    def __init__(self):
        super().__init__(portal_bus, PATH)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss",
                         out_signature="v")
    def Get(self, interface, name):
        return properties(interface)[name]

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s",
                         out_signature="a{sv}")
    def GetAll(self, interface):
        return properties(interface)

    @staticmethod
    def path(kind, sender, token):
        return "%s/%s/%s/%s" % (PATH, kind, sender[1:].replace(".", "_"), token)

    def request(self, sender, options, work):
        token = str(options.get("handle_token", "t%d" % id(options)))
        path = self.path("request", sender, token)
        Request(path, work)
        return dbus.ObjectPath(path)

    @dbus.service.method(F_RD, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        log("CreateSession", options)
        handle = self.path("session", sender, str(options["session_handle_token"]))

        def made():
            sessions[handle] = FrontendSession(handle)
            return 0, {"session_handle": handle}

        return self.request(sender, options, made)

    @dbus.service.method(F_RD, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session_handle, options, sender=None):
        log("SelectDevices", options)
        session = sessions.get(str(session_handle))
        if session is not None and frontend_version >= 2:
            session.persist_mode = int(options.get("persist_mode", 0))
            session.restore_token = options.get("restore_token")
        return self.request(sender, options, lambda: (0 if session else 2, {}))

    @dbus.service.method(F_SC, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session_handle, options, sender=None):
        log("SelectSources", options)
        session = sessions.get(str(session_handle))
        if session is not None:
            session.cursor_mode = options.get("cursor_mode", 2)
        return self.request(sender, options, lambda: (0 if session else 2, {}))

    @dbus.service.method(F_RD, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session_handle, parent_window, options, sender=None):
        log("Start", options)
        session = sessions.get(str(session_handle))

        def started():
            restored = session is not None and session.restore_token in kept
            if restored:
                kept.discard(session.restore_token)
                code, results = decide(session, asking=False)
            else:
                log("Dialog", {})
                code, results = decide(session)
            if code == 0 and session.persist_mode != 0 and (restored or answer() != "once"):
                token = str(uuid.uuid4())
                kept.add(token)
                results["restore_token"] = token
                results["persist_mode"] = dbus.UInt32(session.persist_mode)
            return code, results

        return self.request(sender, options, started)

    @dbus.service.method(F_SC, in_signature="oa{sv}", out_signature="h")
    def OpenPipeWireRemote(self, session_handle, options):
        # A plain connection to the compositor's PipeWire daemon, as the portal hands one over.
        remote = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        remote.connect(os.path.join(os.environ["PIPEWIRE_RUNTIME_DIR"], "pipewire-0"))
        fd = dbus.types.UnixFd(remote)
        remote.close()
        return fd


if frontend:
    portal = Frontend()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", portal_bus)
else:
    backend = Backend()
    name = dbus.service.BusName(NAME, portal_bus)
GLib.MainLoop().run()
