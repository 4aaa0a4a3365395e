"""The real program on hostile files and faults while playing: an error box or a quiet stop,
never a hang, and the next good file plays."""

import os
import shutil
import tempfile
import time
import unittest

from harness import PlayerTestCase, SinkRecorder, key, type_text, video_windows, wait_until, xdotool

CLIPS = os.environ["ZAMREL_CLIPS"]
CORPUS = os.environ["ZAMREL_CORPUS"]
STEPS = os.path.join(os.environ["ZAMREL_E2E_CLIPS"], "steps.wav")  # 440 Hz, then 880 Hz

# A sample of the hostile-file corpus (tests/robustness/make-hostile-corpus) whose names the open
# dialog takes as typed: every one must end in the error box.
HOSTILE = {
    "text under a media extension": "mp3/text.mp3",
    "cut inside the header": "avi/cut-16.avi",
    "empty file": "wav/empty.wav",
    "huge sparse file": "mpeg/sparse.mpeg",
    "FIFO": "special/fifo.mp3",
    "symlink loop": "special/loop-a.mp3",
}


class Robustness(PlayerTestCase):
    def setUp(self):
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        super().setUp()

    def error_box(self):
        """Waits for the error box, returns its one text and closes it."""
        texts = wait_until(lambda: self.player.message_box_texts("Zamrel player"), "the error box")
        key("Return")
        wait_until(lambda: not self.player.message_box_texts("Zamrel player"), "the error box to close")
        self.assertEqual(len(texts), 1, texts)
        return texts[0]

    def assert_good_file_plays(self):
        self.player.open_file(STEPS)
        self.player.wait_transport(play=True, pause=False, stop=False)
        mark = self.recorder.position()
        self.player.click_transport("play")
        wait_until(lambda: self.recorder.heard(440, mark), "the good file's tone")
        self.player.click_transport("stop")
        self.player.wait_transport(play=True, pause=False, stop=False)

    def test_a_name_that_looks_like_markup_is_shown_as_typed(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "<b>song</b>.mp3")
        self.player.open_file(path)
        self.assertEqual(self.error_box(), f'The file "{path}" does not exist.')

    def test_hostile_files_end_in_the_error_box_and_the_next_file_plays(self):
        entries = dict(HOSTILE, **{"/dev/zero": "/dev/zero"})
        for what, entry in entries.items():
            with self.subTest(what):
                self.player.open_file(os.path.join(CORPUS, entry))
                text = self.error_box()
                self.assertTrue(text.endswith(".") and len(text) > 10, text)
                self.player.wait_transport(play=False, pause=False, stop=False)
                self.assert_good_file_plays()

    def play_and_stop(self, path, tone):
        self.player.open_file(path)
        self.player.wait_transport(play=True, pause=False, stop=False)
        mark = self.recorder.position()
        self.player.click_transport("play")
        wait_until(lambda: self.recorder.heard(tone, mark), f"the tone of {os.path.basename(path)}")
        self.player.click_transport("stop")
        self.player.wait_transport(play=True, pause=False, stop=False)

    def test_a_rejected_file_after_a_play_shows_gstreamers_message(self):
        """A file that GStreamer rejects as soon as it reads the header, opened through the dialog right
        after a good file played and stopped: GStreamer's own message every time, never the open's
        deadline, whether the user opens the dialog at once or a moment after Stop."""
        goods = [("tone.wav", 659), ("tone.mp3", 784)]
        for round in range(8):
            good, tone = goods[round % 2]
            rejected = ("mulaw.aiff", "alaw.aiff")[round // 2 % 2]
            pause = (0, 0.3)[round // 4]
            with self.subTest(good=good, rejected=rejected, pause=pause):
                self.play_and_stop(os.path.join(CLIPS, good), tone)
                time.sleep(pause)  # the user's pace between Stop and Ctrl+O, not a wait for anything
                self.player.open_file(os.path.join(CLIPS, rejected), how="ctrl+o")
                self.assertEqual(self.error_box(), "Could not demultiplex stream.")
                self.player.wait_transport(play=False, pause=False, stop=False)

    def test_the_file_that_the_dialog_prepared_gives_way_to_the_file_opened(self):
        """The dialog starts on the file named in it while it is up; whatever is opened in the end,
        and whatever became of the file meanwhile, that file's own outcome comes."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        mulaw = os.path.join(CLIPS, "mulaw.aiff")
        changing = os.path.join(folder, "zmena.wav")

        def retype(first, second):
            type_text(first)
            key("ctrl+a")
            type_text(second)

        def replace_before_return(path, content):
            shutil.copyfile(os.path.join(CLIPS, "tone.wav"), path)
            type_text(path)
            shutil.copyfile(content, path + ".new")
            os.replace(path + ".new", path)

        rows = {
            "a rejected file typed over a good one": (lambda: retype(os.path.join(CLIPS, "tone.wav"), mulaw), None),
            "a good file typed over a rejected one": (lambda: retype(mulaw, os.path.join(CLIPS, "tone.mp3")), 784),
            "a good file replaced by a rejected one before Return": (lambda: replace_before_return(changing, mulaw), None),
            "a rejected file replaced by a good one before Return":
                (lambda: replace_before_return(changing, os.path.join(CLIPS, "tone.mp3")), 784),
        }
        for what, (name_the_file, tone) in rows.items():
            with self.subTest(what):
                self.play_and_stop(STEPS, 440)
                dialog = self.player.open_dialog("ctrl+o")
                name_the_file()
                key("Return")
                self.player.wait_window_gone(dialog, "the open dialog to close")
                if tone is None:
                    self.assertEqual(self.error_box(), "Could not demultiplex stream.")
                    self.player.wait_transport(play=False, pause=False, stop=False)
                else:
                    self.player.wait_transport(play=True, pause=False, stop=False)
                    mark = self.recorder.position()
                    self.player.click_transport("play")
                    wait_until(lambda: self.recorder.heard(tone, mark), "the opened file's tone")

        with self.subTest("a rejected file named, then the dialog cancelled"):
            dialog = self.player.open_dialog("ctrl+o")
            type_text(mulaw)
            key("Escape")
            self.player.wait_window_gone(dialog, "the open dialog to close")
            self.play_and_stop(STEPS, 440)
            self.player.open_file(mulaw, how="ctrl+o")
            self.assertEqual(self.error_box(), "Could not demultiplex stream.")

    def test_play_after_stop_and_deletion_shows_the_error_box(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "piesen.wav")
        shutil.copy(STEPS, path)
        self.player.open_file(path)
        self.player.click_transport("play")
        wait_until(lambda: self.recorder.heard(440), "the first tone")
        self.player.click_transport("stop")
        self.player.wait_transport(play=True, pause=False, stop=False)
        os.remove(path)

        self.player.click_transport("play")
        text = self.error_box()
        self.assertIn(path, text)
        self.assertIn("deleted or replaced", text)
        mark = self.recorder.position()
        wait_until(lambda: self.recorder.silent(mark), "silence after the refused play")
        self.assert_good_file_plays()

    def test_closing_the_video_window_stops_playback_quietly(self):
        player = self.player
        player.open_file(os.path.join(CLIPS, "long.avi"))
        player.click_transport("play")
        video = wait_until(video_windows, "the video window")[0]
        wait_until(lambda: self.recorder.heard(988), "the video's tone")
        xdotool("windowactivate", "--sync", video, "key", "alt+F4")
        wait_until(lambda: video not in video_windows(), "the video window to go away")
        player.wait_transport(play=True, pause=False, stop=False)
        mark = self.recorder.position()
        wait_until(lambda: self.recorder.silent(mark), "silence after the window closed")
        self.assertEqual(player.message_box_texts("Zamrel player"), [])

        # Play starts over, in a new window.
        player.activate(player.main)
        player.click_transport("play")
        wait_until(video_windows, "a new video window")
        wait_until(lambda: self.recorder.heard(988, mark), "the video's tone again")

    def test_ending_while_a_video_plays_closes_its_window(self):
        player = self.player
        player.open_file(os.path.join(CLIPS, "long.avi"))
        player.click_transport("play")
        wait_until(video_windows, "the video window")
        player.activate(player.main)
        key("alt+F4")
        self.assertEqual(player.wait_exit(), 0)
        wait_until(lambda: not video_windows(), "the video window to go away")
        mark = self.recorder.position()
        wait_until(lambda: self.recorder.silent(mark), "silence after the end")


if __name__ == "__main__":
    unittest.main()
