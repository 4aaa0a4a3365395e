"""How each player is started, and how its windows are told apart, for every figure it takes part in.

Every player gets the same audio output, the session's PulseAudio server (PulseAudio itself, or PipeWire's),
so that the comparison is about the players and not about which output each would pick by default. VLC refuses to run as root and
runs as the unprivileged user `nobody`, with a home of its own and an anonymous PulseAudio socket.
"""

import contextlib
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from report import descendants, is_alive

MAIN_TITLE = "Zamrel player 1.01.002"
OURS = "zamrel"
# Another build of ours (an earlier commit's), measured beside this one in the same run.
BASELINE = "zamrel before"
PEERS = ["mpv", "ffplay", "vlc", "gst-play"]


class Launcher:
    """Starts processes in the session, each with the caches of the current "temperature"."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.processes = []
        self.nobody = pwd.getpwnam("nobody")
        self.pulse_server = self._anonymous_pulse_server()
        self.warm_homes = self._home("warm")
        self.homes = self.warm_homes

    def _anonymous_pulse_server(self):
        """An address of the session's sound server that the unprivileged user may use too. PipeWire's
        PulseAudio server has no module for a second unix socket, so it listens on loopback TCP."""
        server = subprocess.run(["pactl", "info"], check=True, capture_output=True, text=True).stdout
        if "PipeWire" in server:
            with socket.socket() as free:
                free.bind(("127.0.0.1", 0))
                port = free.getsockname()[1]
            module = ["module-native-protocol-tcp", f"port={port}", "listen=127.0.0.1"]
            address = f"tcp:127.0.0.1:{port}"
        else:
            pulse_dir = os.path.join(self.scratch, "pulse")
            os.makedirs(pulse_dir)
            os.chmod(pulse_dir, 0o755)
            module = ["module-native-protocol-unix", f"socket={pulse_dir}/native"]
            address = f"unix:{pulse_dir}/native"
        subprocess.run(["pactl", "load-module"] + module + ["auth-anonymous=1"], check=True, stdout=subprocess.DEVNULL)
        return address

    def _home(self, name):
        """A home of the given name for each of the two users, with empty caches."""
        homes = {}
        for unprivileged in (False, True):
            home = os.path.join(self.scratch, name, "nobody" if unprivileged else "root")
            for sub in (".cache", ".config", ".local/share", "run"):
                os.makedirs(os.path.join(home, sub), exist_ok=True)
            os.chmod(os.path.join(home, "run"), 0o700)
            if unprivileged:
                for root, dirs, files in os.walk(os.path.join(self.scratch, name, "nobody")):
                    for entry in [root] + [os.path.join(root, e) for e in dirs + files]:
                        os.chown(entry, self.nobody.pw_uid, self.nobody.pw_gid)
            homes[unprivileged] = home
        os.chmod(os.path.join(self.scratch, name), 0o755)
        return homes

    def use_cold_caches(self, name):
        """From now on, processes start as a new user's first start on a freshly installed system: with an
        empty GStreamer registry and font cache of their own, and the system-wide caches that the packages
        keep (fontconfig's, VLC's plugin cache, the GStreamer registry that our package prepares)."""
        self.homes = self._home(name)

    def use_warm_caches(self):
        self.homes = self.warm_homes

    def env(self, unprivileged=False):
        env = dict(os.environ)
        for name in ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "GST_DEBUG", "FONTCONFIG_FILE"):
            env.pop(name, None)
        home = self.homes[unprivileged]
        env.update(HOME=home, XDG_CACHE_HOME=f"{home}/.cache", XDG_CONFIG_HOME=f"{home}/.config",
                   XDG_DATA_HOME=f"{home}/.local/share", SDL_AUDIODRIVER="pulseaudio")
        if unprivileged:
            env.update(XDG_RUNTIME_DIR=f"{home}/run", PULSE_SERVER=self.pulse_server,
                       DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent", USER="nobody", LOGNAME="nobody")
        return env

    def start(self, argv, unprivileged=False):
        if unprivileged:
            argv = ["setpriv", f"--reuid={self.nobody.pw_uid}", f"--regid={self.nobody.pw_gid}", "--clear-groups",
                    "--"] + argv
        process = subprocess.Popen(argv, env=self.env(unprivileged), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.homes[unprivileged])
        self.processes.append(process)
        return process

    def stop(self, process):
        """Ends the process, and waits for the processes it started (our media helper) to end with it."""
        children = descendants(process.pid)
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        # Our helper ends when the player's requests end; one that does not is killed.
        end = time.monotonic() + 5
        for pid in children:
            while is_alive(pid) and time.monotonic() < end:
                time.sleep(0.01)
            if is_alive(pid):
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
        if process in self.processes:
            self.processes.remove(process)

    def stop_all(self):
        for process in list(self.processes):
            self.stop(process)


def peer_window_command(peer, video):
    """A command that brings up the peer's window as soon as it can: a window forced empty, or a video."""
    return {
        "mpv": (["mpv", "--no-config", "--ao=pulse", "--force-window=immediate", "--idle=yes"], False),
        "ffplay": (["ffplay", "-loglevel", "quiet", video], False),
        "vlc": (["vlc", "-I", "qt", "--no-qt-privacy-ask", "--aout=pulse"], True),
        "gst-play": (["gst-play-1.0", "--no-interactive", "-q", video], False),
    }[peer]


def peer_play_command(peer, clip):
    """The peer started with the file to play, the way its user would for sound: without a window."""
    return {
        "mpv": (["mpv", "--no-config", "--ao=pulse", "--no-terminal", clip], False),
        "ffplay": (["ffplay", "-loglevel", "quiet", "-nodisp", "-autoexit", clip], False),
        "vlc": (["cvlc", "--play-and-exit", "--aout=pulse", clip], True),
        "gst-play": (["gst-play-1.0", "--no-interactive", "-q", clip], False),
    }[peer]


def peer_video_command(peer, clip):
    """The peer playing a video in its own window, with its default video output."""
    return {
        "mpv": (["mpv", "--no-config", "--ao=pulse", "--no-terminal", clip], False),
        "ffplay": (["ffplay", "-loglevel", "quiet", "-autoexit", clip], False),
        "vlc": (["cvlc", "--play-and-exit", "--aout=pulse", clip], True),
        "gst-play": (["gst-play-1.0", "--no-interactive", "-q", clip], False),
    }[peer]


WINDOW_CLASSES = {"mpv": "mpv", "ffplay": "", "vlc": "vlc", "gst-play": "GStreamer"}


def is_peer_window(peer, window, pid):
    """Whether a new top-level window is the peer's main one (matched by process, else by class)."""
    if window.geometry and min(window.geometry) < 50:
        return False
    if window.pid == pid:
        return True
    wanted = WINDOW_CLASSES[peer].lower()
    return bool(wanted) and any(wanted in part.lower() for part in (window.wm_class or ()))


class MpvControl:
    """mpv's JSON IPC socket: started paused on a file, then told to go on."""

    def __init__(self, launcher, clip):
        self.path = os.path.join(launcher.scratch, f"mpv-{time.monotonic_ns()}.sock")
        self.process = launcher.start(["mpv", "--no-config", "--ao=pulse", "--no-terminal", "--pause",
                                       f"--input-ipc-server={self.path}", clip])
        end = time.monotonic() + 20
        while True:
            try:
                self.socket = socket.socket(socket.AF_UNIX)
                self.socket.connect(self.path)
                break
            except OSError:
                self.socket.close()
                if time.monotonic() > end or self.process.poll() is not None:
                    raise TimeoutError("mpv's control socket did not appear")
                time.sleep(0.01)
        self.reader = self.socket.makefile("r")
        self.request = 0

    def command(self, *args):
        self.request += 1
        sent = time.monotonic()
        self.socket.sendall((json.dumps({"command": list(args), "request_id": self.request}) + "\n").encode())
        for line in self.reader:
            reply = json.loads(line)
            if reply.get("request_id") == self.request:
                return sent, reply
        raise ConnectionError("mpv closed its control socket")

    def wait_ready(self, timeout=20.0):
        """Waits until the file is loaded and the audio output is open, paused."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            _, reply = self.command("get_property", "audio-out-params")
            if reply.get("error") == "success":
                return
            time.sleep(0.01)
        raise TimeoutError("mpv did not get ready")

    def unpause(self):
        sent, _ = self.command("set_property", "pause", False)
        return sent

    def close(self):
        self.socket.close()


def scratch_dir():
    path = tempfile.mkdtemp(prefix="zamrel-bench-")
    os.chmod(path, 0o755)
    return path


def remove_scratch(path):
    shutil.rmtree(path, ignore_errors=True)
