"""The player on the desktop: its transport bar driven and read through the session bus (MPRIS) by
playerctl, as the desktop's media keys and controls do, and its sound stream as the sound server's
mixers list it."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

from harness import (Player, PlayerTestCase, SinkRecorder, holds_for, key, sink_inputs_of, stacking_order,
                     video_windows, wait_until)

CLIPS = os.environ["ZAMREL_CLIPS"]
# 440 Hz for 5 s, then 880 Hz for 5 s.
LONG_STEPS = os.path.join(os.environ["ZAMREL_E2E_CLIPS"], "long-steps.wav")
MPRIS_PREFIX = "org.mpris.MediaPlayer2."
OBJECT_PATH = "/org/mpris/MediaPlayer2"


def launcher_entry():
    """The launcher entry's id and the icon it names, from the entry in res/."""
    (path,) = glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "*.desktop"))
    with open(path, encoding="utf-8") as f:
        icon = re.search(r"^Icon=(.*)$", f.read(), re.M).group(1)
    return os.path.basename(path)[:-len(".desktop")], icon


def playerctl(*args):
    """Runs playerctl; returns its exit status and what it printed."""
    result = subprocess.run(["playerctl", *args], capture_output=True, text=True, timeout=30)
    return result.returncode, result.stdout.strip()


def bus_names():
    """The names under which media players are on the session bus, as playerctl lists them."""
    return playerctl("-l")[1].split()


def owner_pid(name):
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{MPRIS_PREFIX}{name}"],
                           capture_output=True, text=True).stdout
    match = re.search(r"uint32 (\d+)", reply)
    return int(match.group(1)) if match else None


def names_of(player):
    return [name for name in bus_names() if owner_pid(name) == player.process.pid]


def wait_bus_name(player):
    """The one name the player has taken on the bus, once it has."""
    return wait_until(lambda: (names_of(player) or [None])[0], "the player on the session bus")


def call(name, interface, method):
    """Calls a method of the player directly, as a client that does not look at CanPlay and the like would."""
    subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={MPRIS_PREFIX}{name}", OBJECT_PATH,
                    f"{interface}.{method}"], capture_output=True, check=True, timeout=30)


class Follower:
    """`playerctl --follow`, which prints a line whenever the player tells of a change of what it shows."""

    def __init__(self, name, *args):
        self.lines = []
        self.process = subprocess.Popen(["playerctl", "-p", name, "--follow", *args], stdout=subprocess.PIPE,
                                        text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())

    def last(self):
        return self.lines[-1] if self.lines else None

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.reader.join(10)
        self.process.stdout.close()


class MediaControls(PlayerTestCase):
    def setUp(self):
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        super().setUp()
        self.name = wait_bus_name(self.player)
        self.assertEqual(self.name, "zamrel")

    def error_box_texts(self):
        return self.player.message_box_texts("Zamrel player")

    def status(self):
        return playerctl("-p", self.name, "status")[1]

    def test_the_player_as_the_desktop_sees_it(self):
        entry, _ = launcher_entry()
        self.assertIn(self.name, bus_names())
        expected = {"Identity": "Zamrel player", "DesktopEntry": entry}
        for prop, value in expected.items():
            with self.subTest(prop):
                reply = subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={MPRIS_PREFIX}{self.name}",
                                        OBJECT_PATH, "org.freedesktop.DBus.Properties.Get",
                                        "string:org.mpris.MediaPlayer2", f"string:{prop}"],
                                       capture_output=True, text=True, check=True).stdout
                self.assertIn(f'string "{value}"', reply)

    def test_with_nothing_open_the_commands_do_nothing_and_show_no_error(self):
        mark = self.recorder.position()
        # playerctl reads CanPlay and does not even ask; a client that calls anyway changes nothing either.
        self.assertNotEqual(playerctl("-p", self.name, "play")[0], 0)
        for method in ["Play", "PlayPause", "Pause", "Stop"]:
            call(self.name, "org.mpris.MediaPlayer2.Player", method)
        self.assertTrue(holds_for(lambda: not self.error_box_texts(), 1.5), self.error_box_texts())
        self.assertEqual(self.status(), "Stopped")
        self.assertEqual(playerctl("-p", self.name, "metadata")[1], "")
        self.player.wait_transport(play=False, pause=False, stop=False)
        self.assertTrue(self.recorder.silent(mark), self.recorder.describe(mark))

    def test_playerctl_drives_and_follows_the_transport_bar(self):
        player, recorder = self.player, self.recorder
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "long steps.wav")
        shutil.copy(LONG_STEPS, path)
        # What the desktop shows of the player, told by the player, not asked for.
        follower = Follower(self.name, "metadata", "--format", "{{status}}: {{xesam:title}}")
        self.addCleanup(follower.stop)

        player.open_file(path)
        player.wait_transport(play=True, pause=False, stop=False)
        wait_until(lambda: follower.last() == "Stopped: long steps.wav", "the desktop told of the open file")
        metadata = playerctl("-p", self.name, "metadata", "--format", "{{xesam:title}}|{{xesam:url}}|{{mpris:length}}")
        title, url, length = metadata[1].split("|")
        self.assertEqual((title, url), ("long steps.wav", "file://" + path.replace(" ", "%20")))
        self.assertAlmostEqual(int(length), 10_000_000, delta=50_000)

        # (what, how, status afterwards, Play/Pause/Stop enabled, sound afterwards)
        rows = [
            ("playerctl play", lambda: playerctl("-p", self.name, "play"), "Playing", (False, True, True), True),
            ("playerctl pause", lambda: playerctl("-p", self.name, "pause"), "Paused", (True, True, True), False),
            # The Pause button would resume; the call only pauses.
            ("playerctl pause when paused", lambda: playerctl("-p", self.name, "pause"), "Paused", (True, True, True),
             False),
            ("playerctl play-pause resumes", lambda: playerctl("-p", self.name, "play-pause"), "Playing",
             (False, True, True), True),
            ("playerctl play-pause pauses", lambda: playerctl("-p", self.name, "play-pause"), "Paused",
             (True, True, True), False),
            ("a click on Play", lambda: player.click_transport("play"), "Playing", (False, True, True), True),
            ("a click on Pause", lambda: player.click_transport("pause"), "Paused", (True, True, True), False),
            ("playerctl play when paused", lambda: playerctl("-p", self.name, "play"), "Playing", (False, True, True),
             True),
            ("playerctl stop", lambda: playerctl("-p", self.name, "stop"), "Stopped", (True, False, False), False),
            # Stop is disabled now: the call does nothing.
            ("playerctl stop when stopped", lambda: playerctl("-p", self.name, "stop"), "Stopped",
             (True, False, False), False),
            ("a click on Play after Stop", lambda: player.click_transport("play"), "Playing", (False, True, True),
             True),
            ("a click on Stop", lambda: player.click_transport("stop"), "Stopped", (True, False, False), False),
        ]
        previous = "Stopped"
        for what, how, status, (play, pause, stop), sounding in rows:
            with self.subTest(what):
                mark = recorder.position()
                how()
                player.wait_transport(play=play, pause=pause, stop=stop)
                wait_until(lambda: follower.last() == f"{status}: long steps.wav", f"the desktop told of {status}")
                self.assertEqual(self.status(), status)
                if sounding:
                    wait_until(lambda: recorder.first_tone(mark), "sound")
                else:
                    wait_until(lambda: recorder.silent(mark), "silence")
                if status == previous:
                    # Nothing was to happen, and nothing does for a while.
                    self.assertTrue(holds_for(lambda: recorder.silent(mark) and self.status() == status, 1.0),
                                    recorder.describe(mark))
                previous = status
        self.assertFalse(self.error_box_texts())

        # An error of the command goes to the error box, as from a click.
        os.remove(path)
        playerctl("-p", self.name, "play")
        texts = wait_until(self.error_box_texts, "the error box")
        self.assertEqual(len(texts), 1, texts)
        self.assertIn("deleted or replaced", texts[0])
        key("Return")
        wait_until(lambda: not self.error_box_texts(), "the error box to close")

    def test_raise_brings_the_player_window_to_the_front_and_quit_ends_the_program(self):
        player = self.player
        key("alt+p", "i")
        information = player.wait_window("^Informácie o programe a nových verziach$", "the information window")
        wait_until(lambda: stacking_order()[-1] == hex(int(information)), "the information window on top")
        call(self.name, "org.mpris.MediaPlayer2", "Raise")
        wait_until(lambda: stacking_order()[-1] == hex(int(player.main)), "the player window on top")
        call(self.name, "org.mpris.MediaPlayer2", "Quit")
        self.assertEqual(player.wait_exit(), 0)
        wait_until(lambda: self.name not in bus_names(), "the name to leave the bus")


class SecondInstance(unittest.TestCase):
    def test_a_second_instance_gets_its_own_name_and_keeps_it(self):
        first = Player()
        self.addCleanup(first.close)
        self.assertEqual(wait_bus_name(first), "zamrel")
        second = Player()
        self.addCleanup(second.close)
        self.assertEqual(wait_bus_name(second), f"zamrel.instance{second.process.pid}")

        key("alt+F4")  # the second player window is the active one
        self.assertEqual(second.wait_exit(), 0)
        wait_until(lambda: names_of(second) == [], "the second instance's name to leave the bus")
        self.assertEqual(names_of(first), ["zamrel"])
        first.activate(first.main)
        key("alt+F4")
        self.assertEqual(first.wait_exit(), 0)
        wait_until(lambda: "zamrel" not in bus_names(), "the first instance's name to leave the bus")


class StreamProperties(PlayerTestCase):
    def test_the_mixer_lists_the_file_and_the_player(self):
        entry, icon = launcher_entry()
        recorder = SinkRecorder()
        self.addCleanup(recorder.stop)
        for clip, role in [("tone.wav", "music"), ("long.avi", "video")]:
            with self.subTest(clip):
                self.player.open_file(os.path.join(CLIPS, clip))
                mark = recorder.position()
                self.player.click_transport("play")
                wait_until(lambda: recorder.first_tone(mark), "sound")
                # The stream is the player's own: the media helper hands it the sound and reaches no
                # sound server.
                (properties,) = wait_until(lambda: sink_inputs_of(self.player.process.pid), "the player's stream")
                self.assertEqual(sink_inputs_of(self.player.media_helper()), [])
                wanted = {"media.name": clip, "media.role": role, "application.name": "Zamrel player",
                          "application.icon_name": icon, "application.id": entry}
                self.assertEqual({k: properties.get(k) for k in wanted}, wanted)
                self.player.click_transport("stop")
                self.player.wait_transport(play=True, pause=False, stop=False)


if __name__ == "__main__":
    unittest.main()
