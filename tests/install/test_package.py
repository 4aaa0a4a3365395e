"""The Debian package: built by CPack from the build tree, checked by lintian, unpacked into a clean
root, and the program started from there through its launcher entry's Exec line, opening and playing
a clip."""

import email.utils
import glob
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import Player, SinkRecorder, video_windows, wait_until  # noqa: E402
from layout import APP_ID, desktop_entry, installed_files  # noqa: E402

SOURCE = os.environ["ZAMREL_SOURCE"]
BUILD = os.environ["ZAMREL_BUILD"]
VERSION = os.environ["ZAMREL_VERSION"]
CLIPS = os.environ["ZAMREL_CLIPS"]

# What the program loads at run time without linking against it, so dpkg-shlibdeps cannot see it.
PLUGIN_PACKAGES = ["qt6-qpa-plugins", "qt6-translations-l10n", "gstreamer1.0-plugins-base",
                   "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-plugins-ugly",
                   "gstreamer1.0-libav", "gstreamer1.0-x", "xdg-utils", "bubblewrap"]
# Libraries it links against, which dpkg-shlibdeps finds.
LINKED_PACKAGES = ["libqt6widgets6", "libqt6gui6", "libqt6core6", "libgstreamer1.0-0",
                   "libgstreamer-plugins-base1.0-0", "libpulse0", "libc6", "libstdc++6"]
# What the package holds beside the files of `make install`: what Debian asks of every package, and
# lintian's overrides.
DOC = "usr/share/doc/zamrel-player"
DEBIAN_FILES = {f"{DOC}/copyright", f"{DOC}/changelog.gz", "usr/share/lintian/overrides/zamrel-player"}
DEP5_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def run(*command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{result.stdout}\n{result.stderr}")
    return result.stdout


def dependency_groups(depends):
    """A Depends field as a list of alternatives, each a list of (package, relation, version)."""
    groups = []
    for group in depends.split(","):
        alternatives = []
        for alternative in group.split("|"):
            m = re.fullmatch(r"\s*([a-z0-9.+-]+)(?::\w+)?\s*(?:\(\s*([<>=]+)\s*([^)\s]+)\s*\))?\s*", alternative)
            assert m, f"cannot read the dependency {alternative!r}"
            alternatives.append(m.groups())
        groups.append(alternatives)
    return groups


def satisfied_here(package, relation, version):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}\t${Version}", package], capture_output=True,
                            text=True).stdout
    if not status.startswith("install ok installed"):
        return False
    if relation is None:
        return True
    installed = status.split("\t")[1]
    return subprocess.run(["dpkg", "--compare-versions", installed, relation, version]).returncode == 0


def source_files(pattern):
    return glob.glob(os.path.join(SOURCE, "src", "**", pattern), recursive=True)


def program_info(name):
    """A string of ProgramInfo.h, the facts that the program's windows show, wherever in src/ it is."""
    headers = source_files("ProgramInfo.h")
    assert len(headers) == 1, f"ProgramInfo.h: {headers}"
    with open(headers[0], encoding="utf-8") as f:
        return re.search(rf'\b{name} = QStringLiteral\("([^"]+)"\)', f.read()).group(1)


def logging_categories():
    """The names of the program's own logging categories, as the sources make them."""
    names = set()
    for path in source_files("*.cpp"):
        with open(path, encoding="utf-8") as f:
            names.update(re.findall(r'Q_LOGGING_CATEGORY\(\s*\w+\s*,\s*"([^"]+)"', f.read()))
    return names


def deb822_paragraphs(text):
    """The paragraphs of a file in Debian's control format as dicts; a field's continuation lines
    follow its first line, one a line."""
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text.strip()):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t"):
                fields[name] += "\n" + line.strip()
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def gstreamer_plugin_folder():
    """The folder of GStreamer's plugins as dpkg knows it (where packages install them), checked to be
    the one GStreamer loads its core plugin from."""
    loaded = run("/usr/bin/python3", "-c", "import gi; gi.require_version('Gst', '1.0'); from gi.repository import Gst;"
                 "Gst.init(None); print(Gst.Registry.get().find_plugin('coreelements').get_filename())").strip()
    installed = run("dpkg", "-S", "*/gstreamer-1.0/" + os.path.basename(loaded)).split(": ", 1)[1].strip()
    assert os.path.samefile(installed, loaded), f"GStreamer loads {loaded}, dpkg installed {installed}"
    return os.path.dirname(installed)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        out = os.path.join(cls.work.name, "out")
        run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out, cwd=BUILD)
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        assert len(debs) == 1, f"CPack made {debs}"
        cls.deb = os.path.join(out, debs[0])
        cls.root = os.path.join(cls.work.name, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).strip()

    def test_name_and_full_version(self):
        arch = run("dpkg", "--print-architecture").strip()
        self.assertEqual(self.field("Package"), "zamrel-player")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(os.path.basename(self.deb), f"zamrel-player_{VERSION}_{arch}.deb")

    def test_depends_on_the_linked_libraries_and_the_plugins(self):
        named = {alternatives[0][0] for alternatives in dependency_groups(self.field("Depends"))}
        for package in LINKED_PACKAGES + PLUGIN_PACKAGES:
            with self.subTest(package=package):
                self.assertIn(package, named)
        fonts = [alts for alts in dependency_groups(self.field("Depends")) if alts[0][0].startswith("fonts-")]
        # The windows' font and the desktop's own.
        self.assertEqual(sorted(alts[0][0] for alts in fonts), ["fonts-dejavu-core", "fonts-liberation2"])

    def test_installs_on_this_machine(self):
        for alternatives in dependency_groups(self.field("Depends")):
            with self.subTest(dependency=alternatives):
                self.assertTrue(any(satisfied_here(*alternative) for alternative in alternatives))

    def test_holds_exactly_the_installed_files_under_usr(self):
        listing = run("dpkg-deb", "-c", self.deb).splitlines()
        files = {os.path.normpath(line.split()[-1]) for line in listing if line.startswith("-")}
        self.assertEqual(files, installed_files("/usr") | DEBIAN_FILES)

    def test_lintian_reports_no_error_or_warning(self):
        result = subprocess.run(["lintian", self.deb], capture_output=True, text=True)
        findings = [line for line in result.stdout.splitlines() if line.startswith(("E: ", "W: "))]
        if findings:
            self.fail("lintian reports:\n" + "\n".join(findings))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_copyright_file_names_the_authors_as_the_program_does(self):
        with open(os.path.join(self.root, DOC, "copyright"), encoding="utf-8") as f:
            header, *paragraphs = deb822_paragraphs(f.read())
        self.assertEqual(header["Format"], DEP5_FORMAT)
        self.assertEqual(header["Upstream-Name"], "Zamrel player")
        self.assertEqual(paragraphs[0]["Files"], "*")
        holders = paragraphs[0]["Copyright"].splitlines()
        for author in ("first", "second"):
            with self.subTest(author=author):
                self.assertIn(f"{program_info(author + 'Author')} <{program_info(author + 'AuthorMail')}>", holders)
        for paragraph in paragraphs:
            with self.subTest(files=paragraph["Files"]):
                # No paragraphs of licence texts follow: each License field carries its own text.
                name, _, text = paragraph["License"].partition("\n")
                self.assertRegex(name, r"^[A-Za-z0-9.+-]+$")
                self.assertTrue(text.strip())
        # The AppStream description's own licence, as it declares it.
        metainfo = f"res/{APP_ID}.metainfo.xml"
        license_of = {p["Files"]: p["License"].split("\n")[0] for p in paragraphs}
        declared = ElementTree.parse(os.path.join(SOURCE, metainfo)).find("metadata_license").text
        self.assertEqual(license_of.get(metainfo), declared)

    def test_the_changelog_is_this_versions_by_the_maintainer_on_its_release_date(self):
        changelog = os.path.join(self.work.name, "changelog")
        with gzip.open(os.path.join(self.root, DOC, "changelog.gz")) as packed, open(changelog, "wb") as f:
            f.write(packed.read())

        def entry(field):
            return run("dpkg-parsechangelog", "-l", changelog, "-S", field).strip()

        self.assertEqual(entry("Source"), "zamrel-player")
        self.assertEqual(entry("Version"), VERSION)
        self.assertEqual(entry("Maintainer"), self.field("Maintainer"))
        metainfo = os.path.join(self.root, "usr", "share", "metainfo", APP_ID + ".metainfo.xml")
        released = ElementTree.parse(metainfo).find(f"releases/release[@version='{VERSION}']").get("date")
        self.assertEqual(email.utils.parsedate_to_datetime(entry("Date")).date().isoformat(), released)

    def test_the_manual_page_names_the_installed_programs_the_registry_and_the_logging_categories(self):
        with gzip.open(os.path.join(self.root, "usr", "share", "man", "man1", "zamrel-player.1.gz")) as f:
            page = f.read()
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-"], input=page, capture_output=True,
                                env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200"))
        self.assertEqual(result.stderr.decode(), "")
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        programs = sorted("/" + path for path in installed_files("/usr")
                          if re.match(r"usr/(bin|libexec)/", path) and not path.endswith(".so"))
        self.assertEqual(len(programs), 3)
        for name in programs + ["/var/cache/zamrel-player/", "QT_LOGGING_RULES", "QT_QPA_PLATFORM", "GST_DEBUG"] \
                + sorted(logging_categories()):
            with self.subTest(name=name):
                self.assertIn(name, text)

    def test_maintainer_scripts_prepare_the_registry_on_installation_and_when_plugins_change(self):
        control = os.path.join(self.work.name, "control")
        run("dpkg-deb", "-e", self.deb, control)
        with open(os.path.join(control, "triggers")) as f:
            self.assertEqual(f.read().split(), ["interest-noawait", gstreamer_plugin_folder()])

        # The scripts run as dpkg runs them, with the package's paths moved into the test's folders.
        prepared = os.path.join(self.work.name, "var-cache-zamrel-player")
        for script in ("postinst", "postrm"):
            with open(os.path.join(control, script)) as f:
                text = f.read()
            self.assertIn("/var/cache/zamrel-player", text)
            text = text.replace("/var/cache/zamrel-player", prepared).replace("/usr/libexec", self.root + "/usr/libexec")
            with open(os.path.join(self.work.name, script), "w") as f:
                f.write(text)
        for action in ("configure", "triggered"):
            with self.subTest(action=action):
                shutil.rmtree(prepared, ignore_errors=True)
                run("sh", os.path.join(self.work.name, "postinst"), action)
                registries = os.listdir(os.path.join(prepared, "gstreamer-1.0"))
                self.assertEqual(len(registries), 1)
                self.assertRegex(registries[0], r"^registry\..+\.bin$")
        run("sh", os.path.join(self.work.name, "postrm"), "remove")
        self.assertFalse(os.path.exists(prepared))

    def test_the_launcher_entry_starts_the_installed_program_which_opens_and_plays_a_clip(self):
        entry = desktop_entry(os.path.join(self.root, "usr", "share", "applications", APP_ID + ".desktop"))
        command = shlex.split(entry["Exec"])
        search_path = os.path.join(self.root, "usr", "bin") + os.pathsep + os.environ["PATH"]
        program = shutil.which(command[0], path=search_path)
        self.assertEqual(program, os.path.join(self.root, "usr", "bin", "zamrel-player"))

        recorder = SinkRecorder()
        self.addCleanup(recorder.stop)
        player = Player(extra_env={"PATH": search_path}, command=[program] + command[1:])
        self.addCleanup(player.close)
        self.assertEqual(os.readlink(f"/proc/{player.process.pid}/exe"), program)

        player.open_file(os.path.join(CLIPS, "tone.wmv"))
        player.wait_transport(play=True, pause=False, stop=False)
        player.click_transport("play")
        wait_until(lambda: recorder.heard(523), "the clip's tone")
        wait_until(video_windows, "the clip's video window")


if __name__ == "__main__":
    unittest.main()
