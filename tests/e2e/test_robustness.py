"""The real program on hostile files and faults while playing: an error box or a quiet stop,
never a hang, and the next good file plays."""

import os
import shutil
import tempfile
import unittest

from harness import PlayerTestCase, SinkRecorder, key, video_windows, wait_until, xdotool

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

    def test_hostile_files_end_in_the_error_box_and_the_next_file_plays(self):
        entries = dict(HOSTILE, **{"/dev/zero": "/dev/zero"})
        for what, entry in entries.items():
            with self.subTest(what):
                self.player.open_file(os.path.join(CORPUS, entry))
                text = self.error_box()
                self.assertTrue(text.endswith(".") and len(text) > 10, text)
                self.player.wait_transport(play=False, pause=False, stop=False)
                self.assert_good_file_plays()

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
