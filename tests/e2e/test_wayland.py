"""The player on a Wayland desktop: inside scripts/headless-session --wayland, Weston headless with XWayland.

On a Wayland session the program runs through XWayland on Qt's xcb platform, so its windows are X windows
there and are found as under Xvfb. Weston headless has no keyboard or pointer, and its window manager gives
no X window the input focus: keys sent through XTEST reach nobody, and pointer motion through XTEST takes
XWayland down. The program is therefore driven over the accessibility bus, as a screen reader drives it:
buttons and menu items by their press action (a menu item found by the shortcut keys it shows), the open
dialog's name box by its editable text.
"""

import os
import re
import unittest

import pyatspi

from harness import MAIN_TITLE, Player, SinkRecorder, video_windows, wait_until

CLIPS = os.environ["ZAMREL_CLIPS"]
E2E_CLIPS = os.environ["ZAMREL_E2E_CLIPS"]
QT_PLATFORM_PLUGINS = os.environ["ZAMREL_QT_PLATFORM_PLUGINS"]
STEPS = os.path.join(E2E_CLIPS, "steps.wav")  # 440 Hz for 1.5 s, then 880 Hz for 1.5 s
DIALOG = r"^(Open|Otvoriť)$"


def platform_plugins(pid):
    """The file names of Qt's platform plugins loaded into the process."""
    with open(f"/proc/{pid}/maps") as maps:
        return {os.path.basename(line.split()[-1]) for line in maps if f"{os.sep}platforms{os.sep}" in line}


class WaylandSessionTestCase(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("WAYLAND_DISPLAY"):
            raise AssertionError("no Wayland session: run inside scripts/headless-session --wayland")

    def start(self):
        player = Player()
        self.addCleanup(player.close)
        return player

    def dialog_contents(self, player):
        """The open dialog as a screen reader sees it."""
        return wait_until(lambda: next(iter(player.accessible_windows("Otvoriť")), None), "the dialog's contents")

    def open_file(self, player, path):
        """Opens a file with the Otvor button, its name typed into the dialog's name box."""
        player.press(wait_until(lambda: player.accessible("push button", "Otvor"), "the Otvor button"))
        dialog = player.wait_window(DIALOG, "the open dialog")
        window = self.dialog_contents(player)
        name_box = wait_until(lambda: player.accessible("text", "Názov súboru:", within=window), "the name box")
        name_box.queryEditableText().setTextContents(path)
        accept = player.accessible("push button", "Otvoriť", within=window)
        wait_until(lambda: accept.getState().contains(pyatspi.STATE_SENSITIVE), "the Otvoriť button to be enabled")
        player.press(accept)
        player.wait_window_gone(dialog, "the open dialog to close")


class XWaylandCore(WaylandSessionTestCase):
    def test_start_shows_only_the_player_window(self):
        player = self.start()
        self.assertEqual(player.windows(), [player.main])

    def test_the_program_is_on_xcb_while_wayland_is_offered_too(self):
        offered = set(os.listdir(QT_PLATFORM_PLUGINS))
        self.assertIn("libqxcb.so", offered)
        self.assertTrue(any(name.startswith("libqwayland") for name in offered), offered)
        player = self.start()
        self.assertEqual(platform_plugins(player.process.pid), {"libqxcb.so"})

    def test_open_through_the_dialog_and_play_is_heard(self):
        recorder = SinkRecorder()
        self.addCleanup(recorder.stop)
        player = self.start()
        player.wait_transport_enabled(play=False, pause=False, stop=False)
        self.open_file(player, STEPS)
        player.wait_transport_enabled(play=True, pause=False, stop=False)
        player.press(player.transport_accessible("play"))
        wait_until(lambda: recorder.heard(440), "the first tone")
        player.wait_transport_enabled(play=False, pause=True, stop=True)

    def test_a_video_file_shows_its_window(self):
        player = self.start()
        self.open_file(player, os.path.join(CLIPS, "long.avi"))
        player.wait_transport_enabled(play=True, pause=False, stop=False)
        player.press(player.transport_accessible("play"))
        wait_until(video_windows, "the video window")

    def test_ctrl_o_from_the_player_window_opens_the_dialog_once(self):
        player = self.start()
        before = player.windows()
        player.press(player.menu_item_for_keys("Ctrl+O"))
        dialog = player.wait_window(DIALOG, "the open dialog")
        self.assertEqual([w for w in player.windows() if w not in before], [dialog])
        window = self.dialog_contents(player)
        player.press(player.accessible("push button", "Zrušiť", within=window))
        player.wait_window_gone(dialog, "the open dialog to close")
        self.assertEqual(player.windows(), before)

    def test_shift_f4_from_the_player_window_ends_the_program_with_status_0(self):
        player = self.start()
        player.press(player.menu_item_for_keys("Shift+F4"))
        self.assertEqual(player.wait_exit(), 0)


class NativeWaylandPlayer(Player):
    """The program on Qt's wayland platform, a Wayland client whose windows the X server never sees."""

    def __init__(self):
        super().__init__(extra_env={"QT_QPA_PLATFORM": "wayland"})

    def wait_main_window(self):
        def shown():
            return any(self.showing(window) for window in self.accessible_windows(MAIN_TITLE))

        wait_until(lambda: self.accessible_app() and shown(), "the player window on the accessibility bus")
        return None


class NativeWayland(WaylandSessionTestCase):
    def test_asked_for_wayland_the_program_runs_there_and_ends_with_status_0(self):
        player = NativeWaylandPlayer()
        self.addCleanup(player.close)
        self.assertEqual({re.sub(r"-.*", "", name) for name in platform_plugins(player.process.pid)},
                         {"libqwayland"})
        self.assertEqual(player.all_windows(), [])
        player.press(player.menu_item_for_keys("Shift+F4"))
        self.assertEqual(player.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
