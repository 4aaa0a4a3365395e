"""Every window at a device-pixel ratio of 2: the designed layout at twice the pixels, the transport bar's
pictograms drawn anew at the finer size, the text as complete as at the normal size, and the window icon in
every size the window manager may want."""

import os
import re
import subprocess
import unittest

import pyatspi

from harness import MAIN_TITLE, PICTOGRAM_COLOURS, Player, key, screenshot, wait_until, window_geometry, xdotool

CLIPS = os.environ["ZAMREL_CLIPS"]
INFORMATION = "Informácie o programe a nových verziach"
CONTACT = "Kontakt na tvorcov"
# The controls whose place and drawing are compared.
ROLES = ("push button", "label", "tool bar", "text", "status bar", "menu bar")
# The sizes of the program's icon pictures.
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def luma(pixels, offset):
    r, g, b = pixels[offset], pixels[offset + 1], pixels[offset + 2]
    return (299 * r + 587 * g + 114 * b) // 1000


class WindowSurvey:
    """One window as drawn at one scale: its size in the X server's pixels, its controls' places in the
    program's own pixels, and what is drawn inside each control."""

    def __init__(self, player, window, title):
        # Moved into the screen's corner, so that a window enlarged by the scale lies wholly on the screen.
        xdotool("windowmove", "--sync", window, "0", "0", check=False)
        wait_until(lambda: window_geometry(window)[0] < 50 and window_geometry(window)[1] < 50, "the window to move")
        self.size = window_geometry(window)[2:]
        width, height, self.pixels = screenshot(window)
        self.width = width
        self.scale = player.scale
        frame = wait_until(lambda: [w for w in player.accessible_windows(title) if player.showing(w)], title)[0]
        origin = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # Places relative to the window's client area, in the program's own pixels, which Qt reports.
        self.controls = {}
        found = pyatspi.findAllDescendants(frame, lambda a: a.getRoleName() in ROLES and player.showing(a))
        for index, acc in enumerate(found):
            e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.controls[(index, acc.getRoleName(), acc.name)] = (e.x - origin.x, e.y - origin.y, e.width, e.height)

    def device_rect(self, control, inset=0):
        x, y, width, height = (round(v * self.scale) for v in self.controls[control])
        border = round(inset * self.scale)
        return x + border, y + border, width - 2 * border, height - 2 * border

    def ink(self, control):
        """The box around the dark pixels drawn inside the control (its text, pictograms and icon),
        relative to the control, in the X server's pixels; None when there are none."""
        left, top, width, height = self.device_rect(control, inset=2)
        xs, ys = [], []
        for row in range(max(top, 0), min(top + height, self.size[1])):
            for column in range(max(left, 0), min(left + width, self.width)):
                if luma(self.pixels, (row * self.width + column) * 3) < 100:
                    xs.append(column - left)
                    ys.append(row - top)
        if not xs:
            return None
        return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    def colour_pixels(self, control, colour):
        left, top, width, height = self.device_rect(control)
        wanted = bytes(colour)
        count = 0
        for row in range(top, top + height):
            start = (row * self.width + left) * 3
            line = self.pixels[start:start + width * 3]
            count += sum(1 for i in range(0, len(line), 3) if line[i:i + 3] == wanted)
        return count


def icon_pictures(window):
    """The pictures in the window's icon property, which the window manager chooses from, by their width."""
    out = subprocess.run(["xprop", "-len", "16000000", "-id", window, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
                         capture_output=True, text=True).stdout
    values = [int(v) for v in re.findall(r"\d+", out.partition("=")[2])]
    pictures, at = {}, 0
    while at + 1 < len(values):
        width, height = values[at], values[at + 1]
        pictures[width] = values[at + 2:at + 2 + width * height]
        at += 2 + width * height
    return pictures


def survey(scale):
    """Every window of the program at one scale, with a clip open so that Play is drawn in colour."""
    player = Player({"QT_SCALE_FACTOR": str(scale)})
    try:
        player.open_file(os.path.join(CLIPS, "tone.wav"))
        player.wait_transport(play=True, pause=False, stop=False)
        windows = {"player": WindowSurvey(player, player.main, MAIN_TITLE)}
        icons = icon_pictures(player.main)
        for name, keys, title in (("information", ["alt+p", "i"], INFORMATION), ("contact", ["alt+p", "k"], CONTACT)):
            player.activate(player.main)
            key(*keys)
            window = player.wait_window("^" + re.escape(title) + "$")
            windows[name] = WindowSurvey(player, window, title)
            key("alt+F4")
            player.wait_window_gone(window)
        return windows, icons
    finally:
        player.close()


class HighDpi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.normal, cls.normal_icons = survey(1)
        cls.double, cls.double_icons = survey(2)

    def test_every_window_is_twice_as_large(self):
        for name in self.normal:
            with self.subTest(window=name):
                self.assertEqual(self.double[name].size, tuple(2 * v for v in self.normal[name].size))

    def test_controls_keep_their_designed_places(self):
        # The program's own pixels, as the accessibility bus reports them, are the same at both scales; the
        # window being twice as many of the X server's pixels, so is every control.
        for name in self.normal:
            with self.subTest(window=name):
                self.assertTrue(self.normal[name].controls)
                self.assertEqual(self.double[name].controls, self.normal[name].controls)

    def test_text_and_pictograms_are_drawn_whole_at_twice_the_size(self):
        for name, normal in self.normal.items():
            double = self.double[name]
            for control in normal.controls:
                if control[1] in ("status bar", "menu bar"):
                    continue
                with self.subTest(window=name, control=control):
                    small, large = normal.ink(control), double.ink(control)
                    self.assertEqual(small is None, large is None)
                    if small is None:
                        continue
                    # Text laid out anew at the larger size may differ by a few pixels from the doubled
                    # one; text cut off by the control's edge would fall short by far more.
                    for s, l in zip(small, large):
                        self.assertAlmostEqual(l, 2 * s, delta=max(4, 0.08 * 2 * s))

    def test_pictograms_are_drawn_at_the_finer_size(self):
        normal, double = self.normal["player"], self.double["player"]
        bar = next(c for c in normal.controls if c[1] == "tool bar")
        colour = PICTOGRAM_COLOURS["play"]
        small, large = normal.colour_pixels(bar, colour), double.colour_pixels(bar, colour)
        self.assertGreater(small, 10)
        # Drawn anew, the solid part of the shape grows with the area and its soft edge only with the length:
        # more than four times as many pixels of the pure colour. An enlarged picture would have at most four.
        self.assertGreater(large, 4 * small)

    def test_the_window_icon_comes_in_every_size_at_twice_the_pixels(self):
        self.assertEqual(sorted(self.normal_icons), ICON_SIZES)
        # Every size the program offers, in twice the pixels, and nothing smaller.
        self.assertEqual(min(self.double_icons), 2 * min(ICON_SIZES))
        self.assertEqual(max(self.double_icons), max(ICON_SIZES))
        # A size drawn for both scales is the same picture, the designed one, never an enlarged smaller one.
        common = set(self.normal_icons) & set(self.double_icons)
        self.assertTrue({32, 48, 64, 128, 256} <= common)
        for size in common:
            with self.subTest(size=size):
                self.assertEqual(self.double_icons[size], self.normal_icons[size])


if __name__ == "__main__":
    unittest.main()
