"""Menus, shortcuts across the program's windows and the window lookup, end to end."""

import unittest

from harness import (PlayerTestCase, click_at, holds_for, is_minimised, key, stacking_order, wait_until, xdotool)

INFORMATION = "^Informácie o programe a nových verziach$"
CONTACT = "^Kontakt na tvorcov$"
DIALOG = r"^(Open|Otvoriť)$"


class Menus(PlayerTestCase):
    def show_information(self, how="menu bar"):
        self.player.activate(self.player.main)
        key(*({"menu bar": ["alt+p", "i"], "context menu": ["Menu", "i"]}[how]))
        return self.player.wait_window(INFORMATION, "the information window")

    def show_contact(self):
        self.player.activate(self.player.main)
        key("alt+p", "k")
        return self.player.wait_window(CONTACT, "the contact window")

    def assert_ctrl_o_opens_the_dialog_once(self):
        player = self.player
        before = player.windows()
        key("ctrl+o")
        dialog = player.open_dialog_window()
        self.assertEqual(len([w for w in player.windows() if w not in before]), 1)
        key("Escape")
        player.wait_window_gone(dialog, "the open dialog to close")
        self.assertTrue(holds_for(lambda: not player.find_window(DIALOG), 1.0), "a second open dialog came up")
        self.assertEqual(sorted(player.windows()), sorted(before))

    def test_ctrl_o_opens_the_dialog_once_from_every_window(self):
        player = self.player
        with self.subTest("player window, focus on the transport bar"):
            self.assert_ctrl_o_opens_the_dialog_once()
        with self.subTest("player window, focus on the Koniec button"):
            key("Tab", "Tab")
            wait_until(lambda: player.focused_name() == "Koniec", "the focus on Koniec")
            self.assert_ctrl_o_opens_the_dialog_once()
        with self.subTest("information window"):
            information = self.show_information()
            self.assert_ctrl_o_opens_the_dialog_once()
            self.assertIn(information, player.windows())
        with self.subTest("contact window"):
            contact = self.show_contact()
            self.assert_ctrl_o_opens_the_dialog_once()
            self.assertIn(contact, player.windows())

    def test_alt_f4_hides_the_information_and_contact_windows_only(self):
        player = self.player
        for show in (self.show_information, self.show_contact):
            with self.subTest(show.__name__):
                window = show()
                player.activate(window)
                key("alt+F4")
                player.wait_window_gone(window, "the window to hide")
                self.assertIsNone(player.process.poll())
                self.assertIn(player.main, player.windows())

    def test_alt_s_and_alt_p_open_the_menus(self):
        player = self.player
        for keys, item in (("alt+s", "Otvor"), ("alt+p", "Kontakt na tvorcov")):
            with self.subTest(keys):
                key(keys)
                wait_until(lambda: (acc := player.accessible("menu item", item)) and player.showing(acc),
                           f"the menu with {item}")
                key("Escape", "Escape")
                wait_until(lambda: not player.showing(player.accessible("menu item", item)), "the menu to close")

    def test_f1_in_an_open_menu_opens_nothing(self):
        player = self.player
        key("alt+p")
        wait_until(lambda: (acc := player.accessible("menu item", "Nápoveda")) and player.showing(acc), "the menu")
        windows = player.windows()
        key("F1")
        self.assertTrue(holds_for(lambda: player.windows() == windows, 1.0), "F1 opened a window")
        self.assertTrue(player.showing(player.accessible("menu item", "Nápoveda")))
        key("Escape", "Escape")

    def test_the_information_command_leaves_one_window_in_front(self):
        player = self.player
        first = self.show_information("menu bar")
        player.activate(player.main)
        second = self.show_information("context menu")
        self.assertEqual(first, second)
        self.assertEqual([w for w in player.windows() if w == first], [first])
        wait_until(lambda: stacking_order()[-1] == hex(int(first)), "the information window on top")
        wait_until(lambda: player.active_window() == first, "the information window to take the focus")

        # Put away and brought back, it is the same window: the focus is where it was left.
        player.activate(first)
        key("Tab")
        link = "Pozri sa či sú nové verzie programu Zamrel player práve TU!"
        wait_until(lambda: player.focused_name() == link, "the focus on the website button")
        key("alt+F4")
        player.wait_window_gone(first, "the information window to hide")
        shown = self.show_information()
        wait_until(lambda: player.active_window() == shown, "the information window to be active")
        wait_until(lambda: player.focused_name() == link, "the focus back on the website button")
        self.assertEqual(len([w for w in player.windows() if w != player.main]), 1)

    def test_a_minimised_window_stays_minimised_and_moves_to_the_top(self):
        player = self.player
        information = self.show_information()
        xdotool("windowminimize", "--sync", information)
        wait_until(lambda: is_minimised(information), "the information window to minimise")
        player.activate(player.main)
        key("alt+p", "i")
        wait_until(lambda: stacking_order()[-1] == hex(int(information)), "the information window on top")
        self.assertTrue(is_minimised(information))

    def test_a_right_click_on_the_status_bar_opens_the_context_menu(self):
        player = self.player
        label = wait_until(lambda: player.accessible("label", "5689"), "the status bar")
        click_at(*player.centre_of(label), button=3)
        wait_until(player.open_menus, "the context menu")
        # Its second item is Informácie.
        key("i")
        player.wait_window(INFORMATION, "the information window")


class EndingFromEveryWindow(unittest.TestCase):
    def test_shift_f4_ends_the_program_from_every_window(self):
        from harness import Player
        for name, keys in (("player window", []), ("information window", ["alt+p", "i"]),
                           ("contact window", ["alt+p", "k"])):
            with self.subTest(name):
                player = Player()
                self.addCleanup(player.close)
                if keys:
                    key(*keys)
                    window = player.wait_window(INFORMATION if keys[-1] == "i" else CONTACT)
                    player.activate(window)
                key("shift+F4")
                self.assertEqual(player.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
