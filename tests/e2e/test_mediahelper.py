"""The media layer runs in a helper process of the program's own: whatever ends it, the program stays
up, says so when a command was under way, shows nothing open, and plays the next file with a new helper."""

import os
import re
import signal
import unittest

from harness import PlayerTestCase, SinkRecorder, key, sink_inputs_of, sound_server_list, type_text, wait_until

CLIPS = os.environ["ZAMREL_CLIPS"]
CORPUS = os.environ["ZAMREL_CORPUS"]
STEPS = os.path.join(os.environ["ZAMREL_E2E_CLIPS"], "long-steps.wav")  # 440 Hz for 5 s, then 880 Hz


class HelperTestCase(PlayerTestCase):
    """A player with a recorder of the sound server's sink, and ways to the helper and the error box."""

    def setUp(self):
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        super().setUp()

    def helper(self):
        return wait_until(self.player.media_helper, "the media helper")

    def error_box(self):
        texts = wait_until(lambda: self.player.message_box_texts("Zamrel player"), "the error box")
        key("Return")
        wait_until(lambda: not self.player.message_box_texts("Zamrel player"), "the error box to close")
        return texts[0]

    def start_playing(self):
        self.player.open_file(STEPS)
        mark = self.recorder.position()
        self.player.click_transport("play")
        wait_until(lambda: self.recorder.heard(440, mark), "the file's tone")


class HelperEnds(HelperTestCase):
    def close_the_open_file(self):
        """A file that is not there leaves nothing open."""
        self.player.open_file(os.path.join(CLIPS, "none.mp3"), how="ctrl+o")
        self.assertIn("does not exist", self.error_box())

    # The moments at which the helper ends. Each returns what the error box must say, or None for no box.

    def while_idle(self, kill, cause):
        self.close_the_open_file()
        kill(self.helper())
        wait_until(lambda: self.player.media_helper() is None, "the helper to be gone")

    def while_the_dialog_prepares(self, kill, cause):
        self.close_the_open_file()
        dialog = self.player.open_dialog("ctrl+o")
        type_text(os.path.join(CLIPS, "tone.mp3"))
        kill(self.helper())
        key("Escape")
        self.player.wait_window_gone(dialog, "the open dialog to close")

    def while_opening(self, kill, cause):
        # With nothing open, the open is the one request that the helper gets (else it closes the open
        # file first, and the new open goes to a new helper).
        self.close_the_open_file()
        helper = self.helper()
        os.kill(helper, signal.SIGSTOP)  # the open waits for an answer that cannot come yet
        path = os.path.join(CLIPS, "tone.mp3")
        self.player.open_file(path, how="ctrl+o")
        kill(helper)
        try:
            os.kill(helper, signal.SIGCONT)  # a stopped process acts on every signal but SIGKILL once it goes on
        except ProcessLookupError:
            pass  # SIGKILL ended it at once, and the player has already seen it go
        return f'The media layer stopped unexpectedly while opening "{re.escape(path)}" \\(({cause})\\)\\.'

    def while_playing(self, kill, cause):
        self.start_playing()
        mark = self.recorder.position()
        kill(self.helper())
        wait_until(lambda: self.recorder.silent(mark), "silence once the helper is gone")
        return f'The media layer stopped unexpectedly while "{re.escape(STEPS)}" was open \\(({cause})\\)\\.'

    def while_paused(self, kill, cause):
        self.start_playing()
        self.player.click_transport("pause")
        self.player.wait_transport(play=True, pause=True, stop=True)
        kill(self.helper())
        return f'The media layer stopped unexpectedly while "{re.escape(STEPS)}" was open \\(({cause})\\)\\.'

    def test_the_program_outlives_its_media_helper(self):
        moments = [self.while_idle, self.while_the_dialog_prepares, self.while_opening, self.while_playing,
                   self.while_paused]
        # A helper killed by AddressSanitizer's own handler of SIGSEGV (in the sanitizer build) exits instead.
        signals = {"SIGKILL": "SIGKILL", "SIGSEGV": "SIGSEGV|exit status 1", "SIGABRT": "SIGABRT"}
        for moment in moments:
            for name, cause in signals.items():
                with self.subTest(moment=moment.__name__, signal=name):
                    box = moment(lambda pid: os.kill(pid, getattr(signal, name)), cause)
                    if box:
                        self.assertRegex(self.error_box(), "^" + box + "$")
                    self.assertEqual(self.player.message_box_texts("Zamrel player"), [])
                    self.player.wait_transport(play=False, pause=False, stop=False)
                    self.assertIsNone(self.player.process.poll())
                    # The next file opens with a new helper and is heard.
                    self.start_playing()
                    self.player.click_transport("stop")
                    self.player.wait_transport(play=True, pause=False, stop=False)

    def test_the_mp3_that_broke_the_mp3_decoder_costs_at_most_an_error_box(self):
        """The damaged mp3 on which GStreamer 1.22's MP3 decoder aborted in two opens of three: opened
        and played again and again, it never takes the program down, and a good file plays after it."""
        damaged = os.path.join(CORPUS, "special", "stereo-frame.mp3")

        def settled(ready):
            def state():
                box = self.player.message_box_texts("Zamrel player")
                return ("box", box) if box else ("ready", None) if ready() else None
            outcome, box = wait_until(state, "an error box or the file's state")
            if outcome == "box":
                key("Return")
                wait_until(lambda: not self.player.message_box_texts("Zamrel player"), "the error box to close")
            return outcome

        for round in range(5):
            with self.subTest(round=round):
                self.player.open_file(damaged, how="ctrl+o")
                if settled(lambda: self.player.transport_enabled()["play"]) == "box":
                    continue
                mark = self.recorder.position()
                self.player.click_transport("play")
                settled(lambda: self.recorder.heard(784, mark) or not any(self.player.transport_enabled().values()))
                if self.player.transport_enabled()["stop"]:
                    self.player.click_transport("stop")
                self.assertIsNone(self.player.process.poll())
        self.start_playing()


def maps_library(pid, name):
    with open(f"/proc/{pid}/maps") as f:
        return any(name in line for line in f)


class SoundThroughThePlayer(HelperTestCase):
    """The helper hands its sound to the player, which alone talks to the sound server."""

    def test_while_a_file_is_heard_only_the_player_reaches_the_sound_server(self):
        self.start_playing()
        helper, player = self.helper(), self.player.process.pid
        clients = [p.get("application.process.id") for p in sound_server_list("clients")]
        # Each fact holds for the player and not for the helper.
        facts = {
            "is a client of the sound server": lambda pid: str(pid) in clients,
            "plays a stream of the sound server": lambda pid: sink_inputs_of(pid) != [],
            "maps libpulse": lambda pid: maps_library(pid, "libpulse"),
        }
        for fact, holds in facts.items():
            with self.subTest(fact=fact):
                self.assertTrue(holds(player), f"the player {fact}")
                self.assertFalse(holds(helper), f"the helper {fact}")

    def test_the_helpers_end_ends_the_players_stream_at_once(self):
        for name in ("SIGKILL", "SIGSEGV"):
            with self.subTest(signal=name):
                self.start_playing()
                player = self.player.process.pid
                self.assertNotEqual(sink_inputs_of(player), [])
                os.kill(self.helper(), getattr(signal, name))
                # No stream is left corked or looping in the mixer.
                wait_until(lambda: sink_inputs_of(player) == [], "the player's stream to go", timeout=1.0)
                self.error_box()
                self.start_playing()
                self.player.click_transport("stop")
                self.player.wait_transport(play=True, pause=False, stop=False)


if __name__ == "__main__":
    unittest.main()
