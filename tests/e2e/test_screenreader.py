"""The transport bar as a screen reader uses it over the accessibility bus: its buttons' names, enabled states
that follow playback, and the press action that plays."""

import os
import unittest

from harness import PlayerTestCase, SinkRecorder, wait_until

E2E_CLIPS = os.environ["ZAMREL_E2E_CLIPS"]
STEPS = os.path.join(E2E_CLIPS, "steps.wav")  # 440 Hz for 1.5 s, then 880 Hz for 1.5 s


class TransportBar(PlayerTestCase):
    def test_buttons_are_named_push_buttons_in_order(self):
        bar = self.player.accessible("tool bar")
        self.assertEqual([(child.getRoleName(), child.name) for child in bar],
                         [("push button", "Prehrať"), ("push button", "Pozastaviť"), ("push button", "Zastaviť")])

    def test_enabled_states_follow_playback_and_press_plays(self):
        recorder = SinkRecorder()
        self.addCleanup(recorder.stop)
        self.player.wait_transport_enabled(play=False, pause=False, stop=False)
        self.player.open_file(STEPS)
        self.player.wait_transport_enabled(play=True, pause=False, stop=False)
        self.player.press(self.player.transport_accessible("play"))
        self.player.wait_transport_enabled(play=False, pause=True, stop=True)
        wait_until(lambda: recorder.heard(440), "the first tone")
        self.player.wait_transport(play=False, pause=True, stop=True)
        # Played to the end by itself, the bar is back where it started.
        self.player.wait_transport_enabled(play=True, pause=False, stop=False)


if __name__ == "__main__":
    unittest.main()
