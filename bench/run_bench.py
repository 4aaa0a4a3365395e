"""Zamrel player side by side with mpv, ffplay, VLC and gst-play-1.0: start-up, open and play latency,
CPU and memory while playing, and the first start with empty caches.

Runs inside scripts/headless-session (private Xvfb, openbox, PulseAudio null sink). Everything is
observed from outside: windows through X events, sound from the null sink's monitor, cost from /proc.
Players take turns run by run, the order rotating; each figure is the median over the runs, shown with
its spread, and ours is also given as its median ratio to the best peer of the same run.

A baseline build of ours (another commit's release build) can take part as one more player, "zamrel
before", and is then set against this build figure by figure; --only-ours leaves the peers out.
--only-opens measures nothing but the opens of our builds (of the --kinds given), for the many runs
that a difference of a millisecond or two needs. --only-video measures nothing but our builds' video
figures: the cost of a 1080p film (on a screen of ROOMY_SCREEN) and the pictures against their sound.

    python3 bench/run_bench.py --binary build-release/src/zamrel-player --out build-release/bench [--runs 7]
        [--baseline ../before/build-release/src/zamrel-player] [--only-ours] [--only-opens --kinds wmv,avi,mpeg]
        [--only-video]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pictures  # noqa: E402
import players  # noqa: E402
import report  # noqa: E402
from players import BASELINE, OURS, PEERS, MAIN_TITLE  # noqa: E402
from soundwatch import SoundWatcher  # noqa: E402
from xwatch import Input, WindowWatcher  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AUDIO_TYPES = ["wav", "mp3", "wma"]
VIDEO_TYPES = ["wmv", "avi", "mpeg"]
SETTLE = 0.3  # what a user takes at least between seeing a result and the next click
DIALOG_TITLES = ("Open", "Otvoriť")
# A screen where openbox puts a 1920×1080 window clear of the player window, whose Play button the
# bench clicks (scripts/headless-session --screen 3840x2160).
ROOMY_SCREEN = (3840, 2160)


class Bench:
    def __init__(self, args):
        self.args = args
        # The builds of ours that are measured, each by its player binary.
        self.builds = {OURS: args.binary}
        if args.baseline:
            self.builds[BASELINE] = args.baseline
        self.ours = list(self.builds)
        self.peers = [] if args.only_ours or args.only_video else PEERS
        self.scratch = players.scratch_dir()
        self.clips = os.path.join(self.scratch, "clips")
        self.make_clips()
        self.prepare_registry()
        self.launcher = players.Launcher(self.scratch)
        self.watcher = WindowWatcher()
        self.input = Input()
        self.sound = SoundWatcher()
        self.samples = []  # (figure, player, run, value)

    def prepare_registry(self):
        """What our package does when it is installed: the GStreamer registry that a new user's first
        start copies, in the system-wide folder that the binary knows. Each build prepares it with its
        own tool; where two builds share the folder, they write the same registry of the same plugins."""
        for binary in self.builds.values():
            subprocess.run([os.path.join(os.path.dirname(binary), "zamrel-prepare-registry")], check=True)

    def make_clips(self):
        subprocess.run([os.path.join(ROOT, "scripts", "make-test-media"), self.clips], check=True)
        long = self.args.cost_seconds + 6
        ffmpeg = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
        subprocess.run(ffmpeg + ["-f", "lavfi", "-i", f"sine=frequency=660:sample_rate=44100:duration={long}",
                                 "-c:a", "libmp3lame", "-b:a", "128k", os.path.join(self.clips, "music.mp3")], check=True)
        subprocess.run(ffmpeg + ["-f", "lavfi", "-i", f"testsrc=size=640x360:rate=25:duration={long}",
                                 "-f", "lavfi", "-i", f"sine=frequency=550:sample_rate=44100:duration={long}",
                                 "-c:v", "mpeg4", "-q:v", "4", "-c:a", "libmp3lame", "-b:a", "128k",
                                 os.path.join(self.clips, "film.avi")], check=True)
        subprocess.run(ffmpeg + ["-f", "lavfi", "-i", f"testsrc2=size=1920x1080:rate=30:duration={long}",
                                 "-f", "lavfi", "-i", f"sine=frequency=550:sample_rate=44100:duration={long}",
                                 "-c:v", "mpeg4", "-q:v", "4", "-c:a", "libmp3lame", "-b:a", "128k",
                                 os.path.join(self.clips, "film-1080p.avi")], check=True)
        self.picture_clips = {}
        for kind in VIDEO_TYPES:
            path = self.picture_clip(kind)
            pictures.make_clip(ffmpeg, path, kind)
            self.picture_clips[kind] = pictures.clip_times(path)
        for root, dirs, files in os.walk(self.clips):
            os.chmod(root, 0o755)
            for name in files:
                os.chmod(os.path.join(root, name), 0o644)

    def clip(self, kind):
        return os.path.join(self.clips, f"tone.{kind}")

    def picture_clip(self, kind):
        return os.path.join(self.clips, f"pictures.{kind}")

    def record(self, figure, player, run, value):
        self.samples.append((figure, player, run, value))
        print(f"  run {run} {figure:28} {player:13} {value:9.1f}", flush=True)

    # Our player, driven as a user drives it

    def ours_session(self, player, clip, play=True):
        """Launch, Ctrl+O, type the path, Return, Play with the given build of ours. Returns the process
        and the machine's times (s)."""
        process, main, times = self.ours_open(player, clip)
        if play:
            mark = self.sound.mark()
            clicked = self.click_play(main, times["opened"])
            heard = self.sound.first_sound(mark)
            times["play"] = heard - clicked
            times["start"] = times["machine"] + times["play"]
        return process, times

    def ours_open(self, player, clip):
        """Launch, Ctrl+O, type the path, Return with the given build of ours. Returns the process, its
        main window and the times (s): of the steps, and the moments the file was confirmed and shown."""
        times = {}
        t0 = time.monotonic()
        process = self.launcher.start([self.builds[player]])
        main = self.watcher.wait_window(t0, lambda w: w.pid == process.pid and w.name == MAIN_TITLE,
                                        "the player window")
        times["window"] = main.painted - t0
        self.watcher.wait_active(main.wid, "the player window to be active")
        ready = max(self.watcher_active_since(main.wid), main.painted)
        # A user reacts to the window before pressing Ctrl+O, as to the opened file before Play; what the
        # player does in between (GStreamer's warm-up, building the dialog) is not the machine's share.
        time.sleep(max(0.0, ready + SETTLE - time.monotonic()))
        pressed = self.input.key("Control_L", "o")
        dialog = self.watcher.wait_window(pressed, lambda w: w.pid == process.pid and w.name in DIALOG_TITLES,
                                          "the open dialog")
        self.watcher.wait_active(dialog.wid, "the open dialog to be active")
        times["dialog"] = max(dialog.painted, self.watcher_active_since(dialog.wid)) - pressed
        subprocess.run(["xdotool", "type", "--delay", "1", clip], check=True)
        self.wait_quiet(dialog)
        confirmed = self.input.key("Return")
        self.watcher.wait(lambda: main.painted_after(confirmed), "the player window to show the opened file")
        opened = main.painted_after(confirmed)
        times["open"] = opened - confirmed
        errors = [w for w in self.watcher.new_windows(confirmed, lambda w: w.pid == process.pid and w.wid != main.wid)
                  if w.name == "Zamrel player"]
        if errors:
            raise RuntimeError(f"the player could not open {clip}")
        times["machine"] = (ready - t0) + times["dialog"] + times["open"]
        times["confirmed"], times["opened"] = confirmed, opened
        return process, main, times

    def click_play(self, main, opened):
        """Clicks Play, a user's reaction after the opened file shows; returns the time of the click."""
        time.sleep(max(0.0, opened + SETTLE - time.monotonic()))
        x, y, width, height = self.input.window_origin(main.wid)
        menu_height = height - 103
        return self.input.click(x + 128 + 14, y + menu_height + 40 + 16)

    def watcher_active_since(self, wid):
        changes = [t for t, active in self.watcher.active_changes if active == wid]
        return changes[-1] if changes else 0.0

    def wait_quiet(self, window, seconds=0.15):
        """Waits until the window has not been painted for a while: the typed keys are all taken."""
        def quiet():
            last = window.damages[-1] if window.damages else window.mapped
            return time.monotonic() - last >= seconds
        self.watcher.wait(quiet, "the dialog to settle")

    def attempt(self, player, what, measure, tries=3):
        """Runs one measurement, again from a clean slate if it fails (a key lost on a loaded machine).
        A peer that fails every time is left out of that figure in this run (VLC, reaching PipeWire's
        PulseAudio server over TCP, now and then gives no sound); ours must not fail."""
        for attempt in range(1, tries + 1):
            try:
                return measure()
            except (TimeoutError, RuntimeError) as error:
                print(f"  {what}: attempt {attempt} failed: {error}", flush=True)
                self.launcher.stop_all()
                self.sound.wait_silence()
                if attempt == tries:
                    if player in self.builds:
                        raise
                    print(f"  {what}: left out of this run", flush=True)

    # One run of every figure

    def rotated(self, names, run):
        shift = run % len(names)
        return names[shift:] + names[:shift]

    def launch_to_window(self, run):
        video = self.clip("avi")
        for player in self.rotated(self.ours + self.peers, run):
            self.attempt(player, f"{player} window", lambda: self.measure_window(player, video, run))

    def measure_window(self, player, video, run):
        self.sound.wait_silence()
        t0 = time.monotonic()
        if player in self.builds:
            process = self.launcher.start([self.builds[player]])
            window = self.watcher.wait_window(t0, lambda w: w.pid == process.pid and w.name == MAIN_TITLE,
                                              "the player window")
        else:
            argv, unprivileged = players.peer_window_command(player, video)
            process = self.launcher.start(argv, unprivileged)
            window = self.watcher.wait_window(t0, lambda w: players.is_peer_window(player, w, process.pid),
                                              f"{player}'s window")
        self.launcher.stop(process)
        self.record("launch to window (ms)", player, run, (window.painted - t0) * 1000)

    def opens_and_sound(self, run):
        for kind in self.args.kinds:
            clip = self.clip(kind)
            contenders = self.ours + (["mpv unpause"] + self.peers if self.peers else [])
            if self.args.only_opens:
                contenders = self.ours
            for player in self.rotated(contenders, run):
                self.attempt(player, f"{player} {kind}", lambda: self.measure_open_and_sound(player, kind, clip, run))

    def measure_open_and_sound(self, player, kind, clip, run):
        self.sound.wait_silence()
        if player in self.builds:
            process, times = self.ours_session(player, clip, play=not self.args.only_opens)
            self.launcher.stop(process)
            self.record(f"open {kind} (ms)", player, run, times["open"] * 1000)
            if self.args.only_opens:
                return
            self.record(f"play to sound {kind} (ms)", player, run, times["play"] * 1000)
            self.record(f"start to sound {kind} (ms)", player, run, times["start"] * 1000)
            if kind == "wav":
                self.record("open dialog (ms)", player, run, times["dialog"] * 1000)
        elif player == "mpv unpause":
            control = players.MpvControl(self.launcher, clip)
            control.wait_ready()
            time.sleep(SETTLE)
            mark = self.sound.mark()
            sent = control.unpause()
            heard = self.sound.first_sound(mark)
            control.close()
            self.launcher.stop(control.process)
            self.record(f"play to sound {kind} (ms)", "mpv", run, (heard - sent) * 1000)
        else:
            # A video file is played as its users see it, in the player's window.
            command = players.peer_play_command if kind in AUDIO_TYPES else players.peer_video_command
            argv, unprivileged = command(player, clip)
            mark = self.sound.mark()
            t0 = time.monotonic()
            process = self.launcher.start(argv, unprivileged)
            heard = self.sound.first_sound(mark)
            self.launcher.stop(process)
            self.record(f"start to sound {kind} (ms)", player, run, (heard - t0) * 1000)

    def cost(self, run):
        for media, clip in (("mp3", os.path.join(self.clips, "music.mp3")),
                            ("video", os.path.join(self.clips, "film.avi"))):
            for player in self.rotated(self.ours + self.peers, run):
                self.attempt(player, f"{player} cost {media}", lambda: self.measure_cost(player, media, clip, run))
        self.video(run)

    def video(self, run):
        """The figures of our builds' video: the cost of a 1080p film, and the pictures on time."""
        clip = os.path.join(self.clips, "film-1080p.avi")
        screen = self.input.root.get_geometry()
        if screen.width < ROOMY_SCREEN[0] or screen.height < ROOMY_SCREEN[1]:
            print(f"  video 1080p: left out, the screen is {screen.width}x{screen.height} "
                  f"(scripts/headless-session --screen {ROOMY_SCREEN[0]}x{ROOMY_SCREEN[1]})", flush=True)
        else:
            for player in self.rotated(self.ours, run):
                self.attempt(player, f"{player} cost video 1080p",
                             lambda: self.measure_cost(player, "video 1080p", clip, run))
        for kind in VIDEO_TYPES:
            for player in self.rotated(self.ours, run):
                self.attempt(player, f"{player} pictures {kind}", lambda: self.measure_pictures(player, kind, run))

    def measure_pictures(self, player, kind, run):
        """Plays the numbered clip, reads the video window after each of its paints, and sets the
        pictures seen against the tones heard."""
        self.sound.wait_silence()
        process, main, times = self.ours_open(player, self.picture_clip(kind))
        window = self.video_window(process, main, times["confirmed"])
        self.watcher.read_paints(window, pictures.read_window)
        mark = self.sound.mark()
        clicked = self.click_play(main, times["opened"])
        time.sleep(max(0.0, clicked + pictures.SECONDS + 1.0 - time.monotonic()))
        heard = self.sound.sounds_since(mark)
        readings = self.watcher.wait(lambda: list(window.readings) or None, "the video window's readings")
        self.launcher.stop(process)
        lateness, dropped, offsets = pictures.timing(readings, heard, self.picture_clips[kind])
        if not lateness or not offsets:
            raise RuntimeError(f"no picture of {kind} was read on time (window {window.geometry})")
        median, p95 = pictures.summary(lateness)
        self.record(f"picture lateness {kind} (ms)", player, run, median)
        self.record(f"picture lateness p95 {kind} (ms)", player, run, p95)
        self.record(f"pictures dropped {kind}", player, run, dropped)
        self.record(f"sound to picture {kind} (ms)", player, run, statistics.median(offsets))

    def video_window(self, process, main, since):
        """The video window of a build of ours: a top-level window mapped since `since` by the player or
        by a process it started (the media helper's sink, before the player drew the pictures), other
        than the main window and the open dialog."""
        def video(window):
            family = {process.pid, *report.descendants(process.pid)}
            return (window.wid != main.wid and window.name not in DIALOG_TITLES
                    and bool({window.pid, window.client_pid} & family))
        return self.watcher.wait_window(since, video, "the video window")

    def measure_cost(self, player, media, clip, run):
        self.sound.wait_silence()
        if player in self.builds:
            process, _ = self.ours_session(player, clip)
        else:
            make = players.peer_play_command if media == "mp3" else players.peer_video_command
            argv, unprivileged = make(player, clip)
            mark = self.sound.mark()
            process = self.launcher.start(argv, unprivileged)
            self.sound.first_sound(mark)
        cpu, rss, pss = report.process_cost(process.pid, self.args.cost_seconds)
        self.launcher.stop(process)
        self.record(f"CPU {media} (% of a core)", player, run, cpu)
        self.record(f"peak RSS {media} (MiB)", player, run, rss)
        self.record(f"peak PSS {media} (MiB)", player, run, pss)

    def cold_start(self, run):
        video = self.clip("avi")
        for player in self.rotated(self.ours + self.peers, run):
            self.attempt(player, f"{player} cold", lambda: self.measure_cold(player, video, run))

    def measure_cold(self, player, video, run):
        self.launcher.use_cold_caches(f"cold-{run}-{player}-{time.monotonic_ns()}")
        self.sound.wait_silence()
        if player in self.builds:
            process, times = self.ours_session(player, self.clip("mp3"))
            self.launcher.stop(process)
            self.record("cold launch to window (ms)", player, run, times["window"] * 1000)
            self.record("cold start to sound mp3 (ms)", player, run, times["start"] * 1000)
        else:
            argv, unprivileged = players.peer_window_command(player, video)
            t0 = time.monotonic()
            process = self.launcher.start(argv, unprivileged)
            window = self.watcher.wait_window(t0, lambda w: players.is_peer_window(player, w, process.pid),
                                              f"{player}'s window", timeout=60)
            self.launcher.stop(process)
            self.record("cold launch to window (ms)", player, run, (window.painted - t0) * 1000)
            self.launcher.use_cold_caches(f"cold-{run}-{player}-sound-{time.monotonic_ns()}")
            argv, unprivileged = players.peer_play_command(player, self.clip("mp3"))
            self.sound.wait_silence()
            mark = self.sound.mark()
            t0 = time.monotonic()
            process = self.launcher.start(argv, unprivileged)
            heard = self.sound.first_sound(mark, timeout=60)
            self.launcher.stop(process)
            self.record("cold start to sound mp3 (ms)", player, run, (heard - t0) * 1000)
        self.launcher.use_warm_caches()

    def warm_up(self):
        """One untimed pass, so that registries, font caches and the page cache are filled."""
        print("warming up", flush=True)
        for player in self.ours:
            process, _ = self.ours_session(player, self.clip("mp3"))
            self.launcher.stop(process)
        for player in self.peers:
            t0 = time.monotonic()
            argv, unprivileged = players.peer_window_command(player, self.clip("avi"))
            process = self.launcher.start(argv, unprivileged)
            self.watcher.wait_window(t0, lambda w: players.is_peer_window(player, w, process.pid),
                                     f"{player}'s window", timeout=60)
            self.launcher.stop(process)
            argv, unprivileged = players.peer_play_command(player, self.clip("mp3"))
            mark = self.sound.mark()
            process = self.launcher.start(argv, unprivileged)
            self.sound.first_sound(mark, timeout=60)
            self.launcher.stop(process)
            self.sound.wait_silence()

    def run(self):
        try:
            self.warm_up()
            if self.args.only_video:
                for run in range(1, self.args.runs + 1):
                    print(f"video run {run} of {self.args.runs}", flush=True)
                    self.video(run)
                return
            for run in range(1, self.args.runs + 1):
                print(f"run {run} of {self.args.runs}", flush=True)
                if not self.args.only_opens:
                    self.launch_to_window(run)
                self.opens_and_sound(run)
                if not self.args.only_opens:
                    self.cold_start(run)
            for run in range(1, self.args.cost_runs + 1):
                print(f"cost run {run} of {self.args.cost_runs}", flush=True)
                self.cost(run)
        finally:
            self.launcher.stop_all()
            self.sound.stop()
            players.remove_scratch(self.scratch)
            if self.samples:
                report.write(self.samples, self.args.out, OURS, self.peers, BASELINE if self.args.baseline else None)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--baseline", help="the player binary of another build of ours, measured beside --binary")
    parser.add_argument("--only-ours", action="store_true", help="leave the other players out")
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cost-runs", type=int, default=None, help="runs of the cost figures (default: --runs)")
    parser.add_argument("--cost-seconds", type=float, default=20.0)
    parser.add_argument("--only-opens", action="store_true",
                        help="only the opens of our builds, without Play")
    parser.add_argument("--only-video", action="store_true",
                        help="only the video figures of our builds: the 1080p cost and the pictures on time")
    parser.add_argument("--kinds", type=lambda text: text.split(","), default=AUDIO_TYPES + VIDEO_TYPES,
                        help="the types of file opened and played, e.g. wmv,avi,mpeg (default: all six)")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    if args.baseline:
        args.baseline = os.path.abspath(args.baseline)
    if args.only_opens:
        args.cost_runs = 0
    elif args.cost_runs is None:
        args.cost_runs = args.runs
    Bench(args).run()


if __name__ == "__main__":
    main()
