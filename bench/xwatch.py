"""Watches the X server for the windows that players open, and sends input as a user would.

A thread of its own listens on its own connection: every top-level window that a client creates is
followed from that moment (mapping, the first and later paints through the DAMAGE extension), and the
window manager's active window is tracked. Times are time.monotonic() at the moment each event is read,
so that they compare with the launch of a process and with the sound recorder's clock.
"""

import threading
import time

from Xlib import X, XK, display
from Xlib.ext import damage, res, xtest

CLICK_HOLD = 0.08  # seconds a user holds a mouse button down in a click


class Window:
    def __init__(self, wid):
        self.wid = wid
        self.mapped = None
        self.damages = []  # times of paints since the window was created
        self.pid = None
        self.client_pid = None  # the process of the X client that made the window (X-Resource)
        self.wm_class = None
        self.name = None
        self.geometry = None
        self.reader = None
        self.readings = []  # (time of a paint, what the reader read right after it)

    def painted_after(self, since):
        """The first paint at or after `since`, or None."""
        return next((t for t in self.damages if t >= since), None)

    @property
    def painted(self):
        """The first paint once the window was mapped: the moment its content shows."""
        return self.painted_after(self.mapped) if self.mapped is not None else None


class WindowWatcher(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        self.display = display.Display()
        self.display.set_error_handler(lambda *args: None)  # windows may vanish before we look at them
        self.root = self.display.screen().root
        self.atoms = {name: self.display.intern_atom(name) for name in
                      ("_NET_WM_PID", "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING")}
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
        self.display.damage_query_version()
        self.caller_display = display.Display()  # for requests from the caller's thread
        self.windows = {}
        self.damages = {}
        self.active = None
        self.active_changes = []  # (time, window id)
        self.condition = threading.Condition()
        self.display.flush()
        self.start()

    def run(self):
        damage_notify = self.display.extension_event.DamageNotify
        while True:
            event = self.display.next_event()
            now = time.monotonic()
            with self.condition:
                if event.type == X.CreateNotify and event.parent == self.root and not event.override:
                    self._follow(event.window)
                elif event.type == X.MapNotify and event.window.id in self.windows:
                    window = self.windows[event.window.id]
                    if window.mapped is None:
                        window.mapped = now
                        self._describe(window, event.window)
                elif event.type == damage_notify and event.drawable.id in self.windows:
                    window = self.windows[event.drawable.id]
                    window.damages.append(now)
                    self.display.damage_subtract(event.damage)
                    if window.reader:
                        window.readings.append((now, self._read(window)))
                elif event.type == X.DestroyNotify and event.window.id in self.damages:
                    self.display.damage_destroy(self.damages.pop(event.window.id))
                elif (event.type == X.PropertyNotify and event.window == self.root
                      and event.atom == self.atoms["_NET_ACTIVE_WINDOW"]):
                    prop = self.root.get_full_property(event.atom, X.AnyPropertyType)
                    self.active = prop.value[0] if prop and len(prop.value) else None
                    self.active_changes.append((now, self.active))
                self.display.flush()
                self.condition.notify_all()

    def _follow(self, window):
        window.change_attributes(event_mask=X.StructureNotifyMask)
        self.damages[window.id] = window.damage_create(damage.DamageReportNonEmpty)
        self.windows[window.id] = Window(window.id)

    def _describe(self, window, xwindow):
        try:
            prop = xwindow.get_full_property(self.atoms["_NET_WM_PID"], X.AnyPropertyType)
            window.pid = prop.value[0] if prop and len(prop.value) else None
            window.wm_class = xwindow.get_wm_class()
            name = xwindow.get_full_property(self.atoms["_NET_WM_NAME"], self.atoms["UTF8_STRING"])
            window.name = name.value.decode("utf-8", "replace") if name else xwindow.get_wm_name()
            geometry = xwindow.get_geometry()
            window.geometry = (geometry.width, geometry.height)
            ids = self.display.res_query_client_ids([{"client": xwindow.id, "mask": res.LocalClientPIDMask}]).ids
            window.client_pid = ids[0].value[0] if ids and ids[0].value else None
        except Exception:  # gone already
            pass

    def _read(self, window, connection=None):
        try:
            return window.reader((connection or self.display).create_resource_object("window", window.wid))
        except Exception:  # gone, or not all of it on the screen
            return None

    def read_paints(self, window, reader):
        """From now on reads the window right after each of its paints (reader(xwindow), on the
        watcher's thread, before it takes the next event), and reads it once now for its last paint.
        That read goes through a connection of its own: python-xlib's replies get lost between two
        threads that wait on one connection."""
        with self.condition:
            window.reader = reader
            last = window.damages[-1] if window.damages else None
        if last is not None:
            reading = (last, self._read(window, self.caller_display))
            with self.condition:
                window.readings.append(reading)

    def wait(self, condition, what, timeout=20.0):
        """Waits until condition() (called under the watcher's lock) returns something true, and returns it."""
        end = time.monotonic() + timeout
        with self.condition:
            while True:
                value = condition()
                if value:
                    return value
                remaining = end - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"timed out waiting for {what}")
                self.condition.wait(min(remaining, 0.1))

    def new_windows(self, since, matches=lambda w: True):
        return [w for w in self.windows.values() if w.mapped is not None and w.mapped >= since and matches(w)]

    def wait_window(self, since, matches, what, timeout=20.0, painted=True):
        """The first window mapped since `since` that matches, once it is painted (unless told otherwise)."""
        def found():
            for window in self.new_windows(since, matches):
                if not painted or window.painted is not None:
                    return window
            return None
        return self.wait(found, what, timeout)

    def wait_active(self, wid, what, timeout=20.0):
        return self.wait(lambda: self.active == wid, what, timeout)


class Input:
    """Keys and clicks through the XTEST extension, on a connection of its own."""

    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root

    def _keycode(self, name):
        return self.display.keysym_to_keycode(XK.string_to_keysym(name))

    def key(self, *names):
        """Presses the keys together (modifiers first) and releases them; returns the time the press
        was sent, so that a late wake-up of this thread cannot make the response look quicker."""
        codes = [self._keycode(n) for n in names]
        sent = time.monotonic()
        for code in codes:
            xtest.fake_input(self.display, X.KeyPress, code)
        self.display.sync()
        for code in reversed(codes):
            xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()
        return sent

    def click(self, x, y):
        """Clicks at a point, holding the button down as long as a user does; returns the time the
        release was sent, which is when a button acts. (Released at once, the release waited in the
        program behind its drawing of the pressed button.)"""
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()
        xtest.fake_input(self.display, X.ButtonPress, 1)
        self.display.sync()
        time.sleep(CLICK_HOLD)
        sent = time.monotonic()
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()
        return sent

    def window_origin(self, wid):
        """The window's top-left corner on the screen and its size."""
        window = self.display.create_resource_object("window", wid)
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return -origin.x, -origin.y, geometry.width, geometry.height
