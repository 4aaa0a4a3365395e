"""The video window as the X server shows it: fitted to the screen, never too small to see, turned as
the stream says, the same window through a change of the pictures' size, transparency over black."""

import os
import subprocess
import unittest

from harness import PlayerTestCase, screenshot, video_windows, wait_until, window_geometry, xdotool

PICTURES = os.path.join(os.environ["ZAMREL_E2E_CLIPS"], "pictures")

RED, GREEN, BLUE, GREY, BLACK = (255, 0, 0), (0, 128, 0), (0, 0, 255), (128, 128, 128), (0, 0, 0)


def work_area():
    """The screen's area for windows, without the panels, as (x, y, width, height)."""
    out = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True, text=True, check=True).stdout
    return tuple(int(value) for value in out.partition(" = ")[2].split(",")[:4])


def colour_at(shot, x, y):
    width, height, pixels = shot
    start = (y * width + x) * 3
    return tuple(pixels[start:start + 3])


def near(colour, wanted):
    return all(abs(a - b) <= 48 for a, b in zip(colour, wanted))


def shows_a_picture(shot):
    """Whether the window shows more than black."""
    width, height, pixels = shot
    return any(pixels[i] > 48 for i in range(0, len(pixels), 97))


class VideoWindow(PlayerTestCase):
    def setUp(self):
        super().setUp()
        self.windows_before = set()

    def open_video(self, name, play=True):
        """Opens the video (and plays it) and returns its window once the picture is on the screen."""
        self.player.activate(self.player.main)
        self.player.open_file(os.path.join(PICTURES, name))
        if play:
            self.play()

        def new_window():
            windows = video_windows()
            return windows[0] if len(windows) == 1 and windows[0] not in self.windows_before else None
        video = wait_until(new_window, f"the video window of {name}")
        self.windows_before.add(video)
        wait_until(lambda: shows_a_picture(screenshot(video)), "the picture in the window")
        return video

    def play(self):
        # A video window may cover the player window.
        self.player.activate(self.player.main)
        self.player.click_transport("play")

    def assert_colours(self, video, places):
        """The colour at each place, given as fractions of the window's width and height."""
        shot = screenshot(video)
        width, height, _ = shot
        for (fx, fy), wanted in places.items():
            x, y = min(int(fx * width), width - 1), min(int(fy * height), height - 1)
            self.assertTrue(near(colour_at(shot, x, y), wanted),
                            f"{colour_at(shot, x, y)} at {x}, {y} of {width} × {height}, not {wanted}")

    def test_the_window_shows_the_picture_as_it_is_meant_to_be_seen(self):
        # Where the upright pattern's red top band, blue left band and grey middle lie.
        upright = {(0.5, 0.04): RED, (0.04, 0.6): BLUE, (0.96, 0.6): GREY, (0.5, 0.96): GREY}
        cases = {
            # Larger than the screen: the whole picture inside the work area, green border all round.
            "huge.mp4": (None, {(0.5, 0.01): GREEN, (0.5, 0.99): GREEN, (0.01, 0.5): GREEN, (0.99, 0.5): GREEN,
                                (0.5, 0.5): GREY}),
            "tiny.mkv": ((64, 64), {(0.5, 0.5): RED}),
            # Stored 320 × 180 with a display matrix, as phones store portrait video.
            "rotate-90.mp4": ((180, 320), upright),
            "rotate-180.mp4": ((320, 180), upright),
            # Opaque red on the left, transparent yellow on the right.
            "alpha.mov": ((160, 120), {(0.25, 0.5): RED, (0.75, 0.5): BLACK}),
            "alpha.png": ((160, 120), {(0.25, 0.5): RED, (0.75, 0.5): BLACK}),
        }
        for name, (size, colours) in cases.items():
            with self.subTest(name):
                video = self.open_video(name)
                x, y, width, height = window_geometry(video)
                if size:
                    self.assertEqual((width, height), size)
                else:
                    area_x, area_y, area_width, area_height = work_area()
                    self.assertTrue(area_x <= x and x + width <= area_x + area_width and area_y <= y
                                    and y + height <= area_y + area_height,
                                    f"{width} × {height} at {x}, {y} outside the work area {work_area()}")
                    self.assertLessEqual(abs(width * 2160 - height * 4096), 4096, f"{width} × {height}")
                self.assert_colours(video, colours)

    def test_a_change_of_size_keeps_the_window(self):
        for name in ["sizes.ts", "sizes.webm"]:
            with self.subTest(name):
                # The first picture shows as the file opens.
                video = self.open_video(name, play=False)
                placed = window_geometry(video)
                self.assertEqual(placed[2:], (320, 240))
                # Put where the larger window fits on the screen, as the window manager keeps it there.
                xdotool("windowmove", video, "100", "100")
                wait_until(lambda: window_geometry(video)[:2] != placed[:2], "the window to move")
                x, y = window_geometry(video)[:2]
                self.play()
                wait_until(lambda: window_geometry(video)[2:] == (640, 480), "the window to take the new size")
                self.assertEqual(video_windows(), [video])
                self.assertEqual(window_geometry(video)[:2], (x, y))

    def test_a_window_that_the_user_resized_keeps_its_size(self):
        video = self.open_video("sizes.ts", play=False)
        xdotool("windowsize", video, "400", "300")
        wait_until(lambda: window_geometry(video)[2:] == (400, 300), "the user's size")
        self.play()
        # The second size begins a second into the clip; the window keeps the user's size past it.
        self.player.wait_transport_enabled(play=False, pause=True, stop=True)
        self.player.wait_transport_enabled(play=True, pause=False, stop=False)
        self.assertEqual(video_windows(), [video])
        self.assertEqual(window_geometry(video)[2:], (400, 300))


if __name__ == "__main__":
    unittest.main()
