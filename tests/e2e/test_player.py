"""The player window end to end: start, open, play, pause, stop, errors and the ways out."""

import os
import subprocess
import unittest

from harness import (Player, PlayerTestCase, SinkRecorder, colourful, key, screenshot, video_windows, wait_until,
                     window_geometry, window_title, xdotool)

CLIPS = os.environ["ZAMREL_CLIPS"]
E2E_CLIPS = os.environ["ZAMREL_E2E_CLIPS"]
STEPS = os.path.join(E2E_CLIPS, "steps.wav")  # 440 Hz for 1.5 s, then 880 Hz for 1.5 s
# 440 Hz for 5 s, then 880 Hz for 5 s: a Stop lands inside the second tone, and a trip through
# other windows ends before the file does, on a slow machine too.
LONG_STEPS = os.path.join(E2E_CLIPS, "long-steps.wav")


def window_property(window, name):
    """The value of an X property of the window, as xprop writes it."""
    out = subprocess.run(["xprop", "-id", window, name], capture_output=True, text=True).stdout
    return out.partition(" = ")[2].strip()


class StartAndEnd(unittest.TestCase):
    def test_start_shows_only_the_player_window(self):
        player = Player()
        self.addCleanup(player.close)
        self.assertEqual(player.windows(), [player.main])

    def test_every_close_command_ends_the_program_with_status_0(self):
        ways = {
            "Alt+F4 through the window manager": lambda p: key("alt+F4"),
            "Shift+F4": lambda p: key("shift+F4"),
            "the Koniec button": lambda p: p.click("push button", "Koniec"),
            "Súbor, Koniec from the menu bar": lambda p: key("alt+s", "k"),
            "Koniec from the context menu, by the menu key": lambda p: key("Menu", "k"),
            "Koniec from the context menu, by Shift+F10": lambda p: key("shift+F10", "k"),
        }
        for way, close in ways.items():
            with self.subTest(way):
                player = Player()
                self.addCleanup(player.close)
                close(player)
                self.assertEqual(player.wait_exit(), 0)

    def test_ending_while_a_file_plays_stops_the_sound(self):
        recorder = SinkRecorder()
        self.addCleanup(recorder.stop)
        player = Player()
        self.addCleanup(player.close)
        player.open_file(STEPS)
        player.click_transport("play")
        wait_until(lambda: recorder.heard(440), "the first tone")
        key("alt+F4")
        self.assertEqual(player.wait_exit(), 0)
        mark = recorder.position()
        wait_until(lambda: recorder.silent(mark), "silence after the end")


class Playback(PlayerTestCase):
    def setUp(self):
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        super().setUp()

    def test_play_pause_stop_and_the_end_of_the_media(self):
        player, recorder = self.player, self.recorder
        player.wait_transport(play=False, pause=False, stop=False)
        player.open_file(LONG_STEPS)
        player.wait_transport(play=True, pause=False, stop=False)

        player.click_transport("play")
        player.wait_transport(play=False, pause=True, stop=True)
        wait_until(lambda: recorder.heard(440), "the first tone")

        # Pause twice: pauses, then plays on.
        player.click_transport("pause")
        player.wait_transport(play=True, pause=True, stop=True)
        mark = recorder.position()
        wait_until(lambda: recorder.silent(mark), "silence while paused")
        mark = recorder.position()
        player.click_transport("pause")
        wait_until(lambda: recorder.first_tone(mark), "sound after the second pause")

        # Stop, then Play goes on from where playback stopped.
        wait_until(lambda: recorder.heard(880, mark), "the second tone")
        player.click_transport("stop")
        player.wait_transport(play=True, pause=False, stop=False)
        mark = recorder.position()
        wait_until(lambda: recorder.silent(mark), "silence after stop")
        mark = recorder.position()
        player.click_transport("play")
        self.assertAlmostEqual(wait_until(lambda: recorder.first_tone(mark), "sound after play"), 880, delta=25,
                               msg=recorder.describe(mark))

        # At the end Play is enabled again by itself, and starts from the beginning. The sound server
        # may still be playing the last few milliseconds when the player reports the end.
        player.wait_transport(play=True, pause=False, stop=False)
        mark = recorder.position()
        wait_until(lambda: recorder.silent(mark), "silence at the end")
        mark = recorder.position()
        player.click_transport("play")
        self.assertAlmostEqual(wait_until(lambda: recorder.first_tone(mark), "sound after play"), 440, delta=25,
                               msg=recorder.describe(mark))

    def test_a_video_plays_in_a_window_of_the_programs_own(self):
        """The video window belongs to the player's process and class, as its other windows do, is titled
        with the file's name, has the picture's size (320 × 240) and shows the picture (colour bars)."""
        player = self.player
        player.open_file(os.path.join(CLIPS, "long.avi"))
        player.click_transport("play")
        (video,) = wait_until(video_windows, "the video window")
        self.assertEqual(window_title(video), "long.avi – Zamrel player")
        self.assertEqual(window_property(video, "_NET_WM_PID"), str(player.process.pid))
        self.assertEqual(window_property(video, "WM_CLASS"), window_property(player.main, "WM_CLASS"))
        self.assertEqual(window_geometry(video)[2:], (320, 240))
        width, height, pixels = wait_until(lambda: colourful(screenshot(video)), "the picture in the window")
        self.assertEqual((width, height), (320, 240))

    def test_opening_a_second_file_while_a_video_plays_closes_the_first(self):
        player, recorder = self.player, self.recorder
        player.open_file(os.path.join(CLIPS, "long.avi"))
        player.click_transport("play")
        video = wait_until(video_windows, "the video window")
        wait_until(lambda: recorder.heard(988), "the video's tone")

        player.open_file(STEPS)
        wait_until(lambda: not set(video) & set(video_windows()), "the video window to go away")
        player.wait_transport(play=True, pause=False, stop=False)
        mark = recorder.position()
        wait_until(lambda: recorder.silent(mark), "silence after the second open")

    def test_the_open_dialog_sits_centred_a_third_of_the_way_down(self):
        dialog = self.player.open_dialog()
        x, y, width, height = window_geometry(dialog)
        screen_width, screen_height = map(int, xdotool("getdisplaygeometry").split())
        # The window manager's frame adds a title bar above the dialog's own area.
        self.assertLessEqual(abs(x + width / 2 - screen_width / 2), 8)
        self.assertLessEqual(abs(y - (screen_height - height) / 3), 40)
        key("Escape")

    def test_a_name_that_does_not_exist_ends_in_the_error_box(self):
        player = self.player
        player.open_file(STEPS)
        player.wait_transport(play=True, pause=False, stop=False)
        player.open_file("/tmp/zamrel-nowhere/chyba.wav")
        texts = wait_until(lambda: player.message_box_texts("Zamrel player"), "the error box")
        self.assertEqual(len(texts), 1, texts)
        self.assertTrue(texts[0].endswith("."), texts)
        self.assertGreater(len(texts[0]), 10, texts)
        key("Return")
        wait_until(lambda: not player.message_box_texts("Zamrel player"), "the error box to close")
        player.wait_transport(play=False, pause=False, stop=False)

    def test_space_right_after_start_shows_no_device_open(self):
        key("space")
        texts = wait_until(lambda: self.player.message_box_texts("Zamrel player"), "the error box")
        self.assertEqual(texts, ["No MCI device open."])
        key("Return")
        wait_until(lambda: not self.player.message_box_texts("Zamrel player"), "the error box to close")
        self.assertEqual(self.player.active_window(), self.player.main)

    def test_coming_back_from_the_information_window_leaves_playback_alone(self):
        player, recorder = self.player, self.recorder
        player.open_file(LONG_STEPS)
        player.click_transport("play")
        wait_until(lambda: recorder.heard(440), "the first tone")
        mark = recorder.position()
        key("alt+p", "i")
        information = player.wait_window("^Informácie o programe a nových verziach$", "the information window")
        player.activate(information)
        key("alt+F4")
        player.wait_window_gone(information, "the information window to hide")
        wait_until(lambda: player.active_window() == player.main, "the player window to be active again")
        player.wait_transport(play=False, pause=True, stop=True)
        wait_until(lambda: recorder.heard(880, mark), "the second tone")
        tones = recorder.tones(mark)
        first, last = tones.index(next(f for f in tones if f)), max(i for i, f in enumerate(tones) if f)
        self.assertNotIn(None, tones[first:last + 1], "playback paused while the windows changed")

    def test_clicking_a_transport_button_leaves_the_keyboard_focus_where_it_was(self):
        player = self.player
        key("Tab")
        wait_until(lambda: player.focused_name() == "Otvor", "the focus on Otvor")
        player.open_file(STEPS, how="ctrl+o")
        wait_until(lambda: player.focused_name() == "Otvor", "the focus back on Otvor")
        player.click_transport("play")
        wait_until(lambda: self.recorder.heard(440), "the first tone")
        self.assertEqual(player.focused_name(), "Otvor")


class SoundFormats(unittest.TestCase):
    """Sound whose format changes in the middle, and sound for more than two speakers."""

    # The sound server's names of the speakers, with the tone that each speaker of a surround clip
    # sounds (tests/e2e/make-e2e-media).
    SPEAKERS = {"front-left": 330, "front-right": 440, "front-center": 550, "lfe": 80, "rear-left": 660,
                "rear-right": 770, "side-left": 880, "side-right": 990, "rear-center": 1100}
    SEVEN_ONE = ["front-left", "front-right", "front-center", "lfe", "rear-left", "rear-right", "side-left",
                 "side-right"]
    SIX_ONE = ["front-left", "front-right", "front-center", "lfe", "rear-center", "side-left", "side-right"]
    FIVE_ONE = ["front-left", "front-right", "front-center", "lfe", "rear-left", "rear-right"]
    FIVE_ONE_SIDE = ["front-left", "front-right", "front-center", "lfe", "side-left", "side-right"]

    def test_a_chained_ogg_plays_both_parts_to_its_end_every_time(self):
        # 440 Hz in stereo at 44.1 kHz for 1.5 s, then 880 Hz in mono at 22.05 kHz for 1.5 s.
        recorder = SinkRecorder()
        self.addCleanup(recorder.stop)
        player = Player()
        self.addCleanup(player.close)
        player.open_file(os.path.join(E2E_CLIPS, "chained.ogg"))
        for play in ("the first play", "the play from the end"):
            with self.subTest(play):
                mark = recorder.position()
                player.click_transport("play")
                wait_until(lambda: recorder.heard(880, mark), "the second part", timeout=10)
                player.wait_transport(play=True, pause=False, stop=False)
                wait_until(lambda: recorder.silent(mark), "silence after the end")
                tones = recorder.tones(mark)
                sounding = [i for i, f in enumerate(tones) if f]
                # A frame that the sound begins or ends in is half silence, which reads as half the tone.
                heard = tones[sounding[0] + 1:sounding[-1]]
                frames = " ".join("-" if f is None else str(round(f)) for f in heard)
                # Each part is 32 frames long; the frames where one tone gives way to the other count for
                # neither.
                first = [i for i, f in enumerate(heard) if f and abs(f - 440) <= 25]
                second = [i for i, f in enumerate(heard) if f and abs(f - 880) <= 25]
                self.assertGreaterEqual(len(first), 29, f"the first part cut short: {frames}")
                self.assertGreaterEqual(len(second), 29, f"the second part cut short: {frames}")
                self.assertLess(first[-1], second[0], frames)
                self.assertLessEqual(heard.count(None), 1, f"silence between the parts: {frames}")

    def surround_sink(self, speakers):
        """A null sink of its own with these speakers, removed after the test."""
        name = "zamrel_surround"
        arguments = ["module-null-sink", f"sink_name={name}", f"channels={len(speakers)}",
                     f"channel_map={','.join(speakers)}"]
        # PipeWire's PulseAudio server may answer "Not supported" until its session manager is ready.
        module = wait_until(lambda: subprocess.run(["pactl", "load-module", *arguments], capture_output=True,
                                                   text=True).stdout.strip(), "the surround sink")
        self.addCleanup(subprocess.run, ["pactl", "unload-module", module], check=False)
        return name

    def test_each_speaker_of_a_surround_file_sounds_in_its_place(self):
        clips = {
            "7.1 FLAC": ("surround-7.1.flac", self.SEVEN_ONE),
            "7.1 WAV": ("surround-7.1.wav", self.SEVEN_ONE),
            "7.1 Vorbis": ("surround-7.1.ogg", self.SEVEN_ONE),
            "7.1 Opus": ("surround-7.1.opus", self.SEVEN_ONE),
            "6.1 FLAC": ("surround-6.1.flac", self.SIX_ONE),
            "5.1 AAC": ("surround-5.1.m4a", self.FIVE_ONE),
            "5.1 AC-3": ("surround-5.1.ac3", self.FIVE_ONE),
            "5.1 E-AC-3": ("surround-5.1.eac3", self.FIVE_ONE_SIDE),
        }
        speakers_of_the_sink = list(self.SPEAKERS)
        sink = self.surround_sink(speakers_of_the_sink)
        recorder = SinkRecorder(sink, speakers_of_the_sink)
        self.addCleanup(recorder.stop)
        player = Player(extra_env={"PULSE_SINK": sink})
        self.addCleanup(player.close)
        for kind, (clip, speakers) in clips.items():
            with self.subTest(kind):
                player.open_file(os.path.join(E2E_CLIPS, clip))
                mark = recorder.position()
                player.click_transport("play")
                player.wait_transport(play=False, pause=True, stop=True)
                player.wait_transport(play=True, pause=False, stop=False)
                # The sound server's speakers that the clip does not name get a mix of the others.
                heard = {}
                for speaker in speakers:
                    tones = [f for f in recorder.tones(mark, speakers_of_the_sink.index(speaker)) if f]
                    heard[speaker] = round(sorted(tones)[len(tones) // 2]) if tones else None
                misplaced = {s: f for s, f in heard.items() if f is None or abs(f - self.SPEAKERS[s]) > 25}
                self.assertEqual(misplaced, {}, f"heard {heard}")


if __name__ == "__main__":
    unittest.main()
