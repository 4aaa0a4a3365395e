"""A video through every transport command, from the transport bar and from the desktop's media
controls (MPRIS, driven by playerctl): after each, the pictures keep changing and the sound goes on
for seconds, and the end of the media comes with the buttons that belong to it."""

import os
import unittest

from harness import PlayerTestCase, SinkRecorder, screenshot, video_windows, wait_until
from test_mediacontrols import playerctl, wait_bus_name

E2E_CLIPS = os.environ["ZAMREL_E2E_CLIPS"]
# Each clip has 12 s of a moving test pattern and this tone.
TONE = 660
# How long the tone must sound after a command: longer than the sound that a queue still holds when
# the pictures have stopped.
PLAYS_ON_SECONDS = 2.0
# The pictures that must come in that time, and after it: several a second, captured as they come.
PICTURE_CHANGES = 6

PAUSED = dict(play=True, pause=True, stop=True)
PLAYING = dict(play=False, pause=True, stop=True)
STOPPED = dict(play=True, pause=False, stop=False)


class VideoTransport(PlayerTestCase):
    def setUp(self):
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        super().setUp()
        self.name = wait_bus_name(self.player)

    def plays_on(self, what):
        """Waits until the tone has sounded without a break for PLAYS_ON_SECONDS since now while the
        video window's pictures kept changing, and one more picture has come after that."""
        recorder = self.recorder
        mark = recorder.position()
        wanted_frames = int(PLAYS_ON_SECONDS * SinkRecorder.RATE / SinkRecorder.FRAME)
        state = {"shot": None, "changes": 0, "after": 0}

        def done():
            windows = video_windows()
            if len(windows) != 1:
                return False
            shot = screenshot(windows[0])[2]
            changed = state["shot"] is not None and shot != state["shot"]
            state["shot"] = shot
            heard = [f for f in recorder.tones(mark) if f is not None and abs(f - TONE) <= 25]
            if changed:
                state["changes"] += 1
                if len(heard) >= wanted_frames:
                    state["after"] += 1
            return state["changes"] >= PICTURE_CHANGES and state["after"] >= 1

        try:
            wait_until(done, f"pictures and sound {what}")
        except AssertionError as failure:
            raise AssertionError(f"{failure}: {state['changes']} changes of the picture; "
                                 + recorder.describe(mark)) from None
        tones = recorder.tones(mark)
        sounding = [i for i, f in enumerate(tones) if f is not None]
        self.assertNotIn(None, tones[sounding[0]:sounding[-1] + 1], f"a break in the sound {what}: "
                         + recorder.describe(mark))

    def command(self, how, buttons, sounding):
        """Gives the command, by a click on the transport bar or through playerctl, and waits for the
        buttons that the automatic state table gives after it; a command that holds the play waits for
        silence too."""
        mark = self.recorder.position()
        if how.startswith("playerctl "):
            self.assertEqual(playerctl("-p", self.name, how.split()[1])[0], 0, how)
        else:
            self.player.click_transport(how)
        self.player.wait_transport(**buttons)
        if not sounding:
            wait_until(lambda: self.recorder.silent(mark), f"silence after {how}")

    def play_through(self, clip):
        player = self.player
        player.open_file(os.path.join(E2E_CLIPS, clip))
        player.wait_transport(**STOPPED)

        # The transport bar: Pause, Play; Pause, Pause again (plays on, the buttons as after a Pause);
        # Stop, Play to the end; Play at the end, which starts over.
        self.command("play", PLAYING, sounding=True)
        self.plays_on("after Play")
        self.command("pause", PAUSED, sounding=False)
        self.command("play", PLAYING, sounding=True)
        self.plays_on("after Pause, Play")
        self.command("pause", PAUSED, sounding=False)
        self.command("pause", PAUSED, sounding=True)
        self.plays_on("after Pause, Pause")
        self.command("stop", STOPPED, sounding=False)
        self.command("play", PLAYING, sounding=True)
        self.plays_on("after Stop, Play")
        player.wait_transport(**STOPPED)
        self.command("play", PLAYING, sounding=True)
        self.plays_on("after the end, Play")

        # The same through the desktop's media controls.
        self.command("playerctl pause", PAUSED, sounding=False)
        self.command("playerctl play", PLAYING, sounding=True)
        self.plays_on("after playerctl pause, play")
        self.command("playerctl play-pause", PAUSED, sounding=False)
        self.command("playerctl play-pause", PLAYING, sounding=True)
        self.plays_on("after playerctl play-pause twice")
        self.command("playerctl stop", STOPPED, sounding=False)
        self.command("playerctl play", PLAYING, sounding=True)
        self.plays_on("after playerctl stop, play")
        player.wait_transport(**STOPPED)
        self.command("playerctl play", PLAYING, sounding=True)
        self.plays_on("after the end, playerctl play")
        self.command("stop", STOPPED, sounding=False)

    def test_wmv(self):
        self.play_through("transport.wmv")

    def test_avi(self):
        self.play_through("transport.avi")

    def test_mpeg(self):
        self.play_through("transport.mpeg")

    def test_mp4(self):
        self.play_through("transport.mp4")


if __name__ == "__main__":
    unittest.main()
