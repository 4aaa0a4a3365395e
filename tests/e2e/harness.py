"""Drives the real player from outside, as a user and a screen reader would.

Everything runs inside scripts/headless-session: keys and clicks go through xdotool to the private X
server and its window manager, texts and states are read over the accessibility bus, the transport
bar's look is read from screenshots, and sound is read from the null sink's monitor. In the Wayland session,
where no keys or clicks reach the program, buttons and menu items are pressed over the accessibility bus.
"""

import array
import functools
import json
import math
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

import pyatspi

BINARY = os.environ["ZAMREL_BINARY"]
MAIN_TITLE = "Zamrel player 1.01.002"
DEADLINE = 15.0

# Colours of the transport bar's pictograms when drawn enabled.
PICTOGRAM_COLOURS = {"play": (0x00, 0x80, 0x00), "pause": (0x00, 0x00, 0xC0), "stop": (0xC0, 0x00, 0x00)}
# The transport bar's buttons by the names a screen reader reads.
TRANSPORT_NAMES = {"play": "Prehrať", "pause": "Pozastaviť", "stop": "Zastaviť"}


def wait_until(condition, what, timeout=DEADLINE, interval=0.05):
    """Polls an observable condition until it holds, and returns its value."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def xdotool(*args, check=True):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def key(*keys):
    """Presses keys on whatever window has the focus, as a user would."""
    xdotool("key", "--clearmodifiers", "--delay", "30", *keys)


def type_text(text):
    xdotool("type", "--delay", "8", text)


def pointer_position():
    values = dict(line.split("=") for line in xdotool("getmouselocation", "--shell").split())
    return int(values["X"]), int(values["Y"])


def click_at(x, y, button=1):
    # A synchronous move to where the pointer already is would wait for a motion that never comes.
    if pointer_position() != (x, y):
        xdotool("mousemove", "--sync", str(x), str(y))
    xdotool("click", str(button))


def window_title(window):
    return xdotool("getwindowname", window, check=False).strip()


def window_geometry(window):
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    values = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", out)}
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])


def is_popup(window):
    """Whether the window is one that the window manager leaves alone, such as an open menu."""
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return "Override Redirect State: yes" in out


def video_windows():
    """The player's video windows, by their titles ("clip.avi – Zamrel player")."""
    return xdotool("search", "--onlyvisible", "--name", " Zamrel player$", check=False).split()


def screenshot(window):
    """The window's pixels as (width, height, bytes of RGB)."""
    ppm = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    magic, width, height, maxval, data = re.match(rb"(P6)\s+(\d+)\s+(\d+)\s+(\d+)\s(.*)", ppm, re.S).groups()
    return int(width), int(height), data


def colourful(shot):
    """The screenshot when it holds several colours (a picture rather than a blank window), else None."""
    width, height, pixels = shot
    colours = {pixels[i:i + 3] for i in range(0, len(pixels) - 2, 3 * 101)}
    return shot if len(colours) >= 4 else None


@functools.cache
def accessibility_bus():
    """The address of the session's accessibility bus."""
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"], capture_output=True, text=True, check=True).stdout
    return re.search(r'string "([^"]+)"', reply).group(1)


def descendants(pid):
    """The process ids of the process's children, their children and so on."""
    found = []
    pending = [pid]
    while pending:
        parent = pending.pop()
        try:
            tasks = os.listdir(f"/proc/{parent}/task")
        except FileNotFoundError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{parent}/task/{task}/children") as f:
                    children = [int(child) for child in f.read().split()]
            except FileNotFoundError:
                continue
            found += children
            pending += children
    return found


def private_home_env(home):
    """The environment of a player (or helper) whose home and settings are the test's own, with the
    sandbox's log on."""
    return {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "QT_LOGGING_RULES": "zamrel.sandbox=true"}


class Player:
    """One run of the real program."""

    def __init__(self, extra_env=None, command=None, stderr=None, pass_fds=(), stdin=subprocess.DEVNULL, **popen):
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.update(extra_env or {})
        # Device pixels per the program's own pixels.
        self.scale = float(env.get("QT_SCALE_FACTOR", "1"))
        # The standard error carries the media helper's log too.
        self.process = subprocess.Popen(command or [BINARY], env=env, stdin=stdin, stderr=stderr,
                                        pass_fds=pass_fds, **popen)
        # Requests over the accessibility bus whose answers nobody waits for.
        self.requests = []
        self.main = self.wait_main_window()
        wait_until(lambda: self.accessible_app(), "the player on the accessibility bus")

    def wait_main_window(self):
        """The player window on the X server, made active."""
        main = wait_until(lambda: self.find_window("^" + re.escape(MAIN_TITLE) + "$"), "the player window")
        xdotool("windowactivate", "--sync", main, check=False)
        return main

    def close(self):
        for process in [self.process, *self.requests]:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def wait_exit(self, timeout=DEADLINE):
        return self.process.wait(timeout)

    def media_helper(self):
        """The process id of the program's media helper, or None while none runs: the player's child, or
        bwrap's reaper's child where the helper runs in namespaces of its own."""
        for pid in descendants(self.process.pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if os.path.basename(f.read().split(b"\0")[0]) == b"zamrel-media-helper":
                        return pid
            except FileNotFoundError:
                pass
        return None

    # Windows

    def windows(self):
        """The program's visible top-level windows that the window manager manages."""
        return [w for w in self.all_windows() if window_title(w) and not is_popup(w)]

    def all_windows(self):
        """The program's visible windows, open menus included."""
        return xdotool("search", "--onlyvisible", "--pid", str(self.process.pid), check=False).split()

    def open_menus(self):
        return [w for w in self.all_windows() if is_popup(w)]

    def find_window(self, title_pattern):
        for window in self.windows():
            if re.search(title_pattern, window_title(window)):
                return window
        return None

    def wait_window(self, title_pattern, what=None):
        return wait_until(lambda: self.find_window(title_pattern), what or f"a window titled {title_pattern}")

    def wait_window_gone(self, window, what="the window to go away"):
        wait_until(lambda: window not in self.windows(), what)

    def active_window(self):
        return xdotool("getactivewindow", check=False).strip()

    def activate(self, window):
        # The window manager now and then passes over a request made as the window comes up: ask again.
        def active():
            if self.active_window() == window:
                return True
            xdotool("windowactivate", window, check=False)
            return False
        wait_until(active, "the window to become active")

    # What a screen reader sees

    def accessible_app(self):
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
        except Exception:
            return None
        return None

    def accessible(self, role, name=None, within=None):
        """The first accessible object with this role (and name), or None."""
        root = within or self.accessible_app()
        if root is None:
            return None

        def matches(acc):
            try:
                return acc.getRoleName() == role and (name is None or acc.name == name)
            except Exception:
                return False

        return pyatspi.findDescendant(root, matches, breadth_first=True)

    def accessible_windows(self, name):
        app = self.accessible_app()
        return [w for w in app if w is not None and w.name == name] if app else []

    def showing(self, acc):
        return acc.getState().contains(pyatspi.STATE_SHOWING)

    def message_box_texts(self, title):
        """The texts of visible message boxes with this title."""
        texts = []
        for window in self.accessible_windows(title):
            if not self.showing(window):
                continue
            labels = pyatspi.findAllDescendants(window, lambda acc: acc.getRoleName() == "label")
            texts.extend(label.name for label in labels if label.name)
        return texts

    def extents(self, acc):
        """The object's place on screen in the X server's pixels, as (x, y, width, height). Qt reports it over the
        accessibility bus in its own device-independent pixels."""
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return tuple(round(value * self.scale) for value in (e.x, e.y, e.width, e.height))

    def centre_of(self, acc):
        x, y, width, height = self.extents(acc)
        return x + width // 2, y + height // 2

    def click(self, role, name):
        acc = wait_until(lambda: self.accessible(role, name), f"{role} '{name}'")
        click_at(*self.centre_of(acc))

    def press(self, acc):
        """Presses a button or menu item through its action, as a screen reader does. The request is sent
        without waiting for the answer: a menu item whose command runs a modal dialog answers only once
        the dialog has closed."""
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise AssertionError(f"{acc.getRoleName()} '{acc.name}' cannot be pressed now: {names}")
        self.requests.append(subprocess.Popen(
            ["dbus-send", "--print-reply", f"--bus={accessibility_bus()}", f"--dest={acc.app.bus_name}", acc.path,
             "org.a11y.atspi.Action.DoAction", f"int32:{names.index('Press')}"], stdout=subprocess.DEVNULL))

    def menu_item_for_keys(self, keys):
        """The item of the player window's menu bar that the shortcut keys (as "Ctrl+O") run."""
        bar = wait_until(lambda: self.accessible("menu bar"), "the menu bar")

        def runs_on(acc):
            try:
                action = acc.queryAction()
                return acc.getRoleName() == "menu item" and keys in (action.getKeyBinding(i)
                                                                      for i in range(action.nActions))
            except NotImplementedError:
                return False

        item = pyatspi.findDescendant(bar, runs_on, breadth_first=True)
        if item is None:
            raise AssertionError(f"no menu item runs on {keys}")
        return item

    def focused_name(self):
        acc = self.accessible_app()
        found = pyatspi.findDescendant(acc, lambda a: a.getState().contains(pyatspi.STATE_FOCUSED), breadth_first=True)
        return found.name if found else None

    # The transport bar

    def transport_bar(self):
        """The transport bar's place on screen as (x, y, width, height)."""
        bar = self.accessible("tool bar")
        if bar is None:
            raise AssertionError("no transport bar on screen")
        return self.extents(bar)

    def transport_accessible(self, button):
        """The transport bar's button "play", "pause" or "stop" as a screen reader sees it."""
        return self.accessible("push button", TRANSPORT_NAMES[button], within=self.accessible("tool bar"))

    def transport_enabled(self):
        """Which of Play, Pause and Stop a screen reader reads as enabled."""
        return {name: self.transport_accessible(name).getState().contains(pyatspi.STATE_SENSITIVE)
                for name in TRANSPORT_NAMES}

    def wait_transport_enabled(self, play, pause, stop):
        wanted = {"play": play, "pause": pause, "stop": stop}
        wait_until(lambda: self.transport_enabled() == wanted, f"the screen reader to see {wanted}")

    def transport_button(self, button):
        """The place on screen of the transport bar's button "play", "pause" or "stop"."""
        acc = self.transport_accessible(button)
        if acc is None:
            raise AssertionError(f"no {button} button on the transport bar")
        return self.extents(acc)

    def click_transport(self, button, mouse_button=1):
        x, y, width, height = self.transport_button(button)
        click_at(x + width // 2, y + height // 2, mouse_button)

    def transport_state(self):
        """Which of Play, Pause and Stop are drawn enabled: their pictograms' colours are on screen."""
        wx, wy, _, _ = window_geometry(self.main)
        w, h, pixels = screenshot(self.main)
        state = {}
        for name in ["play", "pause", "stop"]:
            x, y, width, height = self.transport_button(name)
            colour = bytes(PICTOGRAM_COLOURS[name])
            count = 0
            for row in range(max(y - wy, 0), min(y - wy + height, h)):
                start = (row * w + max(x - wx, 0)) * 3
                line = pixels[start:start + width * 3]
                count += sum(1 for i in range(0, len(line), 3) if line[i:i + 3] == colour)
            state[name] = count > 10
        return state

    def wait_transport(self, play, pause, stop):
        wanted = {"play": play, "pause": pause, "stop": stop}
        wait_until(lambda: self.transport_state() == wanted, f"transport buttons {wanted}")

    # The open dialog

    def open_file(self, path, how="button"):
        """Opens a file through the open dialog by typing its full path."""
        dialog = self.open_dialog(how)
        type_text(path)
        key("Return")
        self.wait_window_gone(dialog, "the open dialog to close")
        # Nothing of the dialog stays on the screen, the list of completions of the typed name included.
        wait_until(lambda: not self.open_menus(), "the dialog's list of completions to close")

    def open_dialog(self, how="button"):
        if how == "button":
            self.click("push button", "Otvor")
        else:
            key(how)
        return self.open_dialog_window()

    def open_dialog_window(self):
        """Waits for the open dialog to come up and take the focus."""
        dialog = self.wait_window(r"^(Open|Otvoriť)$", "the open dialog")
        wait_until(lambda: self.active_window() == dialog, "the open dialog to take the focus")
        return dialog


def sound_server_list(kind):
    """The properties of the sound server's sink-inputs or clients, as pactl lists them."""
    listing = json.loads(subprocess.run(["pactl", "--format=json", "list", kind], capture_output=True, text=True,
                                        check=True).stdout)
    return [entry["properties"] for entry in listing]


def sink_inputs_of(pid):
    """The properties of the sound server's streams that the process plays."""
    return [p for p in sound_server_list("sink-inputs") if p.get("application.process.id") == str(pid)]


class SinkRecorder:
    """Records a null sink's monitor continuously and tells which tones sounded when: the session's sink
    in mono, or another sink with its channels (the sound server's names for their positions)."""

    RATE = 22050
    FRAME = 1024  # about 46 ms

    def __init__(self, sink="zamrel_sink", channels=None):
        self.channels = len(channels) if channels else 1
        layout = [f"--channel-map={','.join(channels)}"] if channels else []
        self.file = tempfile.NamedTemporaryFile(suffix=".raw")
        self.process = subprocess.Popen(
            ["parec", f"--device={sink}.monitor", "--format=s16le", f"--rate={self.RATE}",
             f"--channels={self.channels}", *layout, "--latency-msec=20", "--raw"],
            stdout=self.file, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.getsize(self.file.name) > 0, "the recorder to start")

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(5)
        self.file.close()

    def position(self):
        """How many frames have been recorded so far: a mark to look for sounds after."""
        return os.path.getsize(self.file.name) // (2 * self.channels) // self.FRAME

    def tones(self, since=0, channel=0):
        """The frequency of each frame of the channel since the mark, or None for silence."""
        frame_bytes = self.FRAME * 2 * self.channels
        with open(self.file.name, "rb") as f:
            f.seek(since * frame_bytes)
            data = f.read()
        interleaved = array.array("h")
        interleaved.frombytes(data[:len(data) - len(data) % frame_bytes])
        samples = interleaved[channel::self.channels]
        frames = []
        for start in range(0, len(samples), self.FRAME):
            frame = samples[start:start + self.FRAME]
            rms = math.sqrt(sum(s * s for s in frame) / len(frame))
            if rms < 300:
                frames.append(None)
                continue
            crossings = sum(1 for a, b in zip(frame, frame[1:]) if (a < 0) != (b < 0))
            frames.append(crossings * self.RATE / 2 / len(frame))
        return frames

    def heard(self, frequency, since=0, tolerance=25):
        """Whether a tone near frequency sounded for a few frames since the mark."""
        matching = [f for f in self.tones(since) if f is not None and abs(f - frequency) <= tolerance]
        return len(matching) >= 3

    def first_tone(self, since=0):
        """The first tone after the mark that lasted a few frames, rounded to tens of hertz."""
        run = []
        for f in self.tones(since):
            if f is None:
                run = []
                continue
            run.append(f)
            if len(run) >= 3:
                return sorted(run)[1]
        return None

    def describe(self, since=0):
        """The frames since the mark, for a failure message: "-" for silence, else hertz."""
        return "frames since the mark: " + " ".join("-" if f is None else str(round(f)) for f in self.tones(since)[:40])

    def silent(self, since=0, frames=4):
        recent = self.tones(since)[-frames:]
        return len(recent) == frames and all(f is None for f in recent)


class PlayerTestCase(unittest.TestCase):
    """Starts the player before each test and makes sure it is gone afterwards."""

    def setUp(self):
        self.player = Player()
        self.addCleanup(self.player.close)


def holds_for(condition, seconds, interval=0.05):
    """Whether a condition stays true for a while: for what must not happen after a command."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not condition():
            return False
        time.sleep(interval)
    return True


def stacking_order():
    """The managed windows from bottom to top, as the window manager stacks them."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return [hex(int(w, 16)) for w in re.findall(r"0x[0-9a-f]+", out)]


def is_minimised(window):
    out = subprocess.run(["xprop", "-id", window, "WM_STATE"], capture_output=True, text=True).stdout
    return "Iconic" in out


def call_inside(pid, expressions, prelude=()):
    """Makes the running process evaluate each expression (name: C call) through gdb, after the prelude's
    commands, and returns name: (result, errno). Descriptors that the calls open are closed again and the
    process's errno is put back before gdb detaches."""
    script = ["set $saved_errno = *(int *) __errno_location()", *prelude]
    for name, expression in expressions.items():
        script += [f"set $result = (int) {expression}", "set $error = *(int *) __errno_location()",
                   f'printf "call {name} %d %d\\n", $result, $error',
                   "if $result >= 0", "call (int) close($result)", "end"]
    script += ["set *(int *) __errno_location() = $saved_errno", "detach"]
    # The helper's libraries are bound into its mount namespace where they are outside it, which gdb,
    # unless it runs as root, cannot enter to read them: it reads them from its own.
    with tempfile.NamedTemporaryFile("w", suffix=".gdb") as commands:
        commands.write("\n".join(script) + "\n")
        commands.flush()
        out = subprocess.run(["gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off", "-iex", "set sysroot /",
                              "-p", str(pid), "-x", commands.name], capture_output=True, text=True,
                             timeout=120).stdout
    results = {name: (int(result), int(error)) for name, result, error in re.findall(r"^call (\S+) (-?\d+) (\d+)$",
                                                                                        out, re.M)}
    if results.keys() != expressions.keys():
        raise AssertionError(f"gdb did not make every call in process {pid}:\n{out}")
    return results
