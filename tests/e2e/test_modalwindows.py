"""The player window's shortcuts stay out of the program's modal windows, end to end."""

import tempfile
import unittest

from harness import Player, holds_for, key, wait_until

DIALOG = r"^(Open|Otvoriť)$"
ERROR_BOX = "^Zamrel player$"
MAIL_ERROR_BOX = "^Error$"


def open_dialog(player):
    return player.open_dialog("ctrl+o")


def error_box(player):
    # Space on the transport bar, which has the focus at start-up, with no file open.
    key("space")
    return player.wait_window(ERROR_BOX, "the error box")


def mail_error_box(player):
    player.activate(player.main)
    key("alt+p", "k")
    player.wait_window("^Kontakt na tvorcov$", "the contact window")
    # Enter presses the focused first mail button; the desktop has no mail program.
    key("Return")
    return player.wait_window(MAIL_ERROR_BOX, "the mail error box")


class ModalWindows(unittest.TestCase):
    def start_player(self):
        # Only this run's empty XDG folders are searched, so that no mail program of the machine answers.
        empty = tempfile.TemporaryDirectory()
        self.addCleanup(empty.cleanup)
        player = Player({"XDG_DATA_DIRS": empty.name, "XDG_CONFIG_DIRS": empty.name})
        self.addCleanup(player.close)
        return player

    def test_the_player_windows_shortcuts_run_nothing_in_a_modal_window(self):
        # Each modal window is closed by its own key afterwards, which keeps its meaning.
        cases = [(open_dialog, "Escape"), (error_box, "Escape"), (mail_error_box, "alt+F4")]
        for bring_up, close_key in cases:
            player = self.start_player()
            modal = bring_up(player)
            wait_until(lambda: player.active_window() == modal, "the modal window to take the focus")
            windows = sorted(player.windows())
            for keys in ("ctrl+o", "shift+F4", "alt+s"):
                with self.subTest(window=bring_up.__name__, keys=keys):
                    key(keys)
                    # Nothing may come up or go away: no second dialog, no open menu, no end of the program.
                    self.assertTrue(holds_for(lambda: player.process.poll() is None
                                              and sorted(player.windows()) == windows
                                              and not player.open_menus(), 1.0),
                                    f"{keys} ran a command of the player window")
                    self.assertEqual(player.active_window(), modal)
            with self.subTest(window=bring_up.__name__, keys=close_key):
                key(close_key)
                player.wait_window_gone(modal, "the modal window to close")
                self.assertIsNone(player.process.poll())
                self.assertIn(player.main, player.windows())
            player.close()


if __name__ == "__main__":
    unittest.main()
