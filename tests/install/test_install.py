"""`make install`, the launcher entry and the AppStream metadata, as a desktop and a software centre read them."""

import os
import re
import shlex
import stat
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from layout import APP_ID, ICON_SIZES, desktop_entry, files_under, installed_files, png_size

SOURCE = os.environ["ZAMREL_SOURCE"]
BUILD = os.environ["ZAMREL_BUILD"]
VERSION = os.environ["ZAMREL_VERSION"]
DESKTOP_FILE = os.path.join(SOURCE, "res", APP_ID + ".desktop")
METAINFO_FILE = os.path.join(SOURCE, "res", APP_ID + ".metainfo.xml")


def website():
    """The website as the program itself stores it, a bare host name."""
    with open(os.path.join(SOURCE, "src", "player", "ProgramInfo.h"), encoding="utf-8") as f:
        return re.search(r'website = QStringLiteral\("([^"]+)"\)', f.read()).group(1)


class LauncherEntry(unittest.TestCase):
    def test_validates(self):
        result = subprocess.run(["desktop-file-validate", DESKTOP_FILE], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("error:", result.stdout + result.stderr)

    def test_starts_the_player_with_its_name_icon_and_categories(self):
        entry = desktop_entry(DESKTOP_FILE)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Zamrel player")
        self.assertEqual(entry["Icon"], "zamrel-player")
        self.assertEqual(entry["Categories"], "AudioVideo;Audio;Video;Player;")
        self.assertEqual(shlex.split(entry["Exec"]), ["zamrel-player"])

    def test_takes_no_file_and_claims_no_file_types(self):
        # The program takes no arguments, so the entry neither passes a file nor offers to open one.
        entry = desktop_entry(DESKTOP_FILE)
        self.assertNotRegex(entry["Exec"], r"%[fFuU]")
        self.assertNotIn("MimeType", entry)


class Metainfo(unittest.TestCase):
    def setUp(self):
        self.component = ElementTree.parse(METAINFO_FILE).getroot()

    def test_validates_without_the_network(self):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", METAINFO_FILE], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_names_the_release_and_the_website(self):
        self.assertEqual([r.get("version") for r in self.component.iter("release")], [VERSION])
        self.assertEqual(self.component.find("url[@type='homepage']").text, f"https://{website()}/")

    def test_points_at_the_launcher_entry_and_the_program(self):
        self.assertEqual(self.component.find("id").text, APP_ID)
        self.assertEqual(self.component.find("launchable[@type='desktop-id']").text, APP_ID + ".desktop")
        self.assertEqual(self.component.find("provides/binary").text, "zamrel-player")


class MakeInstall(unittest.TestCase):
    """`make install PREFIX=… DESTDIR=…` over the build tree that the tests run in."""

    PREFIX = "/opt/zamrel"

    @classmethod
    def setUpClass(cls):
        cls.staging = tempfile.TemporaryDirectory()
        cls.destdir = cls.staging.name
        result = subprocess.run(["make", "-C", SOURCE, "install", f"BUILD={BUILD}", f"PREFIX={cls.PREFIX}",
                                 f"DESTDIR={cls.destdir}"], capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError(f"make install failed:\n{result.stdout}\n{result.stderr}")

    @classmethod
    def tearDownClass(cls):
        cls.staging.cleanup()

    def installed(self, relative):
        return os.path.join(self.destdir, self.PREFIX.strip("/"), relative)

    def test_installs_exactly_the_program_and_its_desktop_files_under_the_prefix(self):
        self.assertEqual(files_under(self.destdir), installed_files(self.PREFIX))

    def test_the_program_is_executable(self):
        mode = os.stat(self.installed("bin/zamrel-player")).st_mode
        self.assertTrue(mode & stat.S_IXUSR and mode & stat.S_IXOTH)

    def test_icons_come_in_every_size_and_as_a_drawing(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                self.assertEqual(png_size(self.installed(f"share/icons/hicolor/{size}x{size}/apps/zamrel-player.png")),
                                 (size, size))
        with open(self.installed("share/icons/hicolor/scalable/apps/zamrel-player.svg"), "rb") as installed, \
                open(os.path.join(SOURCE, "res", "icons", "zamrel.svg"), "rb") as source:
            self.assertEqual(installed.read(), source.read())

    def test_the_installed_entry_and_metadata_are_the_validated_ones(self):
        for installed, source in ((f"share/applications/{APP_ID}.desktop", DESKTOP_FILE),
                                  (f"share/metainfo/{APP_ID}.metainfo.xml", METAINFO_FILE)):
            with open(self.installed(installed), "rb") as a, open(source, "rb") as b:
                self.assertEqual(a.read(), b.read(), installed)


if __name__ == "__main__":
    unittest.main()
