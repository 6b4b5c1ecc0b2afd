#!/usr/bin/python3
# A screen reader's side of the accessibility tests: a real AT-SPI client (pyatspi) on a real
# accessibility bus. Run under a private session bus (dbus-run-session); it starts the bus
# launcher (at-spi-bus-launcher, which starts the accessibility bus and, on demand, the
# registry), then Orba, and answers the test's commands, one a line on standard input, with
# lines on standard output ending in "OK" or "FAIL <why>".
#
#   access_client.py ORBA [--assistive-technology-off] [--bus-in-environment] [--registry-refuses-once]
#
# --bus-in-environment hands Orba the accessibility bus's address (AT_SPI_BUS_ADDRESS), as a
# session that runs one for everybody does. --registry-refuses-once holds the registry's name
# on the accessibility bus until Orba asks to be embedded, refuses that with an error, and lets
# the real registry answer from then on; READY follows the refusal.
#
# Every wait is for something to happen and ends early when it does; its bound only keeps a
# broken run from hanging.

import os
import signal
import subprocess
import sys
import time

BOUND = 120.0  # seconds; a broken run fails after this, a working one never waits so long

orba_path = sys.argv[1]
at_on = "--assistive-technology-off" not in sys.argv[2:]
bus_in_environment = "--bus-in-environment" in sys.argv[2:]
registry_refuses_once = "--registry-refuses-once" in sys.argv[2:]
os.environ.setdefault("GSETTINGS_BACKEND", "memory")

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

session = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def session_call(dest, path, iface, method, args, reply):
    return session.call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 10000, None)


def has_owner(name):
    return session_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                        GLib.Variant("(s)", (name,)), "(b)").unpack()[0]


def until(what, check):
    end = time.monotonic() + BOUND
    while time.monotonic() < end:
        found = check()
        if found:
            return found
        pump(0.02)
    raise TimeoutError(what)


launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                             "--a11y=1" if at_on else "--a11y=0"], stdout=subprocess.DEVNULL)
orba = None
events = []


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.005)


def accessibility_bus_address():
    return session_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)").unpack()[0]


REFUSING_SOCKET = Gio.DBusNodeInfo.new_for_xml("""<node><interface name="org.a11y.atspi.Socket">
  <method name="Embed"><arg direction="in" type="(so)"/><arg direction="out" type="(so)"/></method>
</interface></node>""").interfaces[0]


# Stands in for the registry (before it runs) until the first Embed, which it refuses after
# giving the name up: the next one goes to the real registry. Returns a check that it refused.
def refuse_first_embed():
    bus = Gio.DBusConnection.new_for_address_sync(
        accessibility_bus_address(),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def bus_call(method, name):
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                             GLib.Variant("(su)" if method == "RequestName" else "(s)",
                                          (name, 4) if method == "RequestName" else (name,)),
                             GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]

    refused = []

    def on_call(connection, sender, path, interface, method, params, invocation):
        bus_call("ReleaseName", "org.a11y.atspi.Registry")
        refused.append(sender)
        invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "refused once by the test")

    bus.register_object("/org/a11y/atspi/accessible/root", REFUSING_SOCKET, on_call, None, None)
    # 4: do not queue; 1: the name is ours now (the real registry has not been started).
    if bus_call("RequestName", "org.a11y.atspi.Registry") != 1:
        raise RuntimeError("the registry runs already")
    return lambda: bool(refused)


def main():
    global orba
    end = time.monotonic() + BOUND
    while not has_owner("org.a11y.Bus"):
        if time.monotonic() > end:
            raise TimeoutError("the bus launcher never took its name")
        time.sleep(0.02)
    refused = refuse_first_embed() if registry_refuses_once else None

    def note(event):
        try:
            name, role = event.source.name, event.source.getRoleName()
        except Exception:  # the node is gone already
            name, role = "", ""
        events.append((event.type, role, name, event.detail1, str(event.any_data)))

    def listen():
        for kind in ("object:property-change:accessible-name", "object:state-changed:focused", "focus:",
                     "object:announcement", "object:children-changed", "object:text-changed:insert"):
            pyatspi.Registry.registerEventListener(note, kind)

    if refused is None:
        import pyatspi  # only now: it asks the launcher for the accessibility bus
        listen()

    env = dict(os.environ)
    if bus_in_environment:
        env["AT_SPI_BUS_ADDRESS"] = accessibility_bus_address()
    orba = subprocess.Popen([orba_path, "--route", "home"], stdout=subprocess.DEVNULL, env=env)
    if refused is not None:
        until("Orba asking to be embedded", refused)
        import pyatspi  # noqa: F811 (only now: it starts the real registry)
        listen()
    print("READY", flush=True)

    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "Orba":
                return app
        return None

    def frame():
        app = application()
        return app.getChildAtIndex(0) if app is not None and app.childCount > 0 else None

    def walk(node, out):
        out.append(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, out)
        return out

    def states(node):
        s = node.getState()
        return [pyatspi.stateToString(st) for st in s.getStates()]

    def showing_named(name):
        for node in walk(frame(), []):
            if node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
                return node
        return None

    seen = 0  # events before this one were looked at already

    def next_event(kind, match=lambda e: True):
        nonlocal seen

        def look():
            nonlocal seen
            for i in range(seen, len(events)):
                if events[i][0] == kind and match(events[i]):
                    seen = i + 1
                    return events[i]
            return None

        return until(kind, look)

    for line in sys.stdin:
        words = line.rstrip("\n").split(" ", 1)
        command, arg = words[0], words[1] if len(words) > 1 else ""
        try:
            if command == "app":
                app = until("Orba on the desktop", application)
                until("the window's node", frame)
                print("APP", app.name, app.childCount, app.getRoleName())
                f = frame()
                print("FRAME", f.getRoleName(), f.name, sep="\t")
                x, y, w, h = f.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print("EXTENTS", x, y, w, h)
            elif command == "tree":
                wall, cpu = time.monotonic(), time.process_time()
                nodes = walk(frame(), [])
                rows = [(n.getRoleName(), n.name, states(n), n.get_interfaces()) for n in nodes]
                wall, cpu = time.monotonic() - wall, time.process_time() - cpu
                for role, name, st, interfaces in rows:
                    print("NODE", role, name, ",".join(st), ",".join(interfaces), sep="\t")
                print("COUNT", len(nodes), round(wall * 1000, 1), round(cpu * 1000, 1))
            elif command == "wait-text":  # NAME<tab>TEXT: the named field holds TEXT
                name, wanted = arg.split("\t", 1)
                entry = until("a showing node named " + name, lambda: showing_named(name))
                text = entry.queryText()
                until("the text " + wanted, lambda: text.getText(0, -1) == wanted)
                print("TEXT", text.characterCount, text.caretOffset, text.getText(0, -1), sep="\t")
                inserted = [e[4] for e in events if e[0] == "object:text-changed:insert" and e[2] == name]
                print("INSERTED", *inserted, sep="\t")
            elif command == "set-text":  # NAME<tab>TEXT, as a reader's editing command sets it
                name, wanted = arg.split("\t", 1)
                if not showing_named(name).queryEditableText().setTextContents(wanted):
                    raise RuntimeError("the text was refused")
            elif command == "act":
                node = until("a showing node named " + arg, lambda: showing_named(arg))
                action = node.queryAction()
                print("ACTION", action.getName(0), sep="\t")
                if not action.doAction(0):
                    raise RuntimeError("the action was refused")
            elif command == "wait-frame":
                until("the window named " + arg, lambda: frame().name == arg)
                renamed = next_event("object:property-change:accessible-name", lambda e: e[4] == arg)
                print("RENAMED", renamed[1], renamed[4], sep="\t")
            elif command == "focused":
                for node in walk(frame(), []):
                    if node.getState().contains(pyatspi.STATE_FOCUSED):
                        print("FOCUSED", node.getRoleName(), node.name, sep="\t")
            elif command == "mark":
                seen = len(events)
            elif command == "wait-focus":
                e = next_event("object:state-changed:focused", lambda e: e[3] == 1)
                print("FOCUS", e[1], e[2], sep="\t")
            elif command == "wait-announcement":
                e = next_event("object:announcement")
                print("ANNOUNCEMENT", e[4], sep="\t")
            elif command == "announcements":
                print("COUNT", sum(1 for e in events if e[0] == "object:announcement"))
            elif command == "enable":
                session_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                             GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))), None)
            elif command == "listed":
                print("LISTED", 1 if application() is not None else 0)
            else:
                raise RuntimeError("unknown command " + command)
            print("OK", flush=True)
        except Exception as e:  # told to the test, which fails on it
            print("FAIL", type(e).__name__, str(e).replace("\n", " "), flush=True)


try:
    main()
finally:
    for child in (orba, launcher):
        if child is not None and child.poll() is None:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                child.kill()
