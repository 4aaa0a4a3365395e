"""The media helper apart from the player: in namespaces of its own where the kernel offers them (no home,
no /tmp, no runtime folder, no other process, no network), gone as soon as the player is, and holding
no terminal even when the player was started on one. Where the kernel refuses the namespaces the helper
plays all the same, and the player's one warning names them."""

import errno
import fcntl
import os
import re
import stat
import subprocess
import tempfile
import termios
import threading
import unittest

from harness import BINARY, Player, SinkRecorder, call_inside, descendants, private_home_env, wait_until

DENY_SYSCALLS = os.environ["ZAMREL_DENY_SYSCALLS"]
STEPS = os.path.join(os.environ["ZAMREL_E2E_CLIPS"], "long-steps.wav")  # 440 Hz for 5 s, then 880 Hz
NAMESPACES = ["pid", "mnt", "net", "ipc", "user"]
WARNING = "The media layer's sandbox is not wholly in force on this system: "


def namespaces_offered():
    """Whether this kernel lets bwrap make the namespaces for this user."""
    probe = subprocess.run(["bwrap", "--unshare-all", "--unshare-user", "--ro-bind", "/", "/", "true"],
                           capture_output=True)
    return probe.returncode == 0


def namespaces_of(pid):
    return {name: os.readlink(f"/proc/{pid}/ns/{name}") for name in NAMESPACES}


def alive(pid):
    """Whether the process runs: a zombie has ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def is_terminal(path):
    """Whether the file is a terminal: a pseudo-terminal, the console or a virtual one."""
    try:
        status = os.stat(path)
    except FileNotFoundError:  # closed meanwhile
        return False
    return stat.S_ISCHR(status.st_mode) and os.major(status.st_rdev) in (4, 5, *range(136, 144))


class Isolation(unittest.TestCase):
    def setUp(self):
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        home = tempfile.TemporaryDirectory()
        self.addCleanup(home.cleanup)
        self.home = home.name
        self.env = private_home_env(self.home)

    def start_player(self, command=None, **popen):
        if "stderr" not in popen:
            log = tempfile.NamedTemporaryFile()
            self.addCleanup(log.close)
            self.log = log.name
            popen["stderr"] = log
        self.player = Player(self.env, command, **popen)
        self.addCleanup(self.player.close)
        return wait_until(self.player.media_helper, "the media helper")

    def read_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def assert_plays(self):
        self.player.open_file(STEPS)
        mark = self.recorder.position()
        self.player.click_transport("play")
        wait_until(lambda: self.recorder.heard(440, mark), "the file's tone")

    def test_the_helper_runs_in_namespaces_of_its_own_without_the_users_folders(self):
        if not namespaces_offered():
            self.skipTest("the kernel refuses bwrap its namespaces here")
        helper = self.start_player()
        player = self.player.process.pid
        ours = namespaces_of(player)
        theirs = namespaces_of(helper)
        for name in NAMESPACES:
            with self.subTest(namespace=name):
                self.assertNotEqual(theirs[name], ours[name])

        # What the player sees and the helper does not: the home, /tmp, the runtime folder, the player's
        # own process.
        paths = {"home": self.home, "tmp": tempfile.gettempdir(), "runtime": os.environ["XDG_RUNTIME_DIR"],
                 "player": f"/proc/{player}"}
        expressions = {name: f'access("{path}", 0)' for name, path in paths.items()}
        for pid, wanted in [(helper, (-1, errno.ENOENT)), (player, (0, 0))]:
            results = call_inside(pid, expressions)
            for name in paths:
                with self.subTest(process=pid, path=name):
                    self.assertEqual(results[name][0], wanted[0])
                    if wanted[0] < 0:
                        self.assertEqual(errno.errorcode[results[name][1]], errno.errorcode[wanted[1]])
        self.assertNotIn(WARNING, self.read_log())

        # The same helper plays.
        self.assert_plays()
        self.assertEqual(self.player.media_helper(), helper)

    def test_the_helper_is_gone_within_a_second_of_the_players_kill(self):
        helper = self.start_player()
        # bwrap and its reaper too, where the helper runs in namespaces.
        processes = descendants(self.player.process.pid)
        self.assertIn(helper, processes)
        self.player.process.kill()
        self.player.process.wait()
        wait_until(lambda: not any(alive(pid) for pid in processes), "the helper to be gone", timeout=1.0)

    def test_refused_namespaces_leave_the_rest_and_one_warning(self):
        helper = self.start_player([DENY_SYSCALLS, "user-namespaces", "--", BINARY])
        wait_until(lambda: WARNING in self.read_log(), "the player's warning")
        warnings = [line for line in self.read_log().splitlines() if WARNING in line]
        self.assertEqual(len(warnings), 1, warnings)
        self.assertRegex(warnings[0], re.escape(WARNING) + r"the namespaces \(bwrap: .+\)")
        # bwrap's own complaint is told in the warning alone.
        self.assertNotRegex(self.read_log(), r"(?m)^bwrap: ")
        self.assertEqual(namespaces_of(helper), namespaces_of(self.player.process.pid))
        wait_until(lambda: re.search(r"^zamrel\.sandbox: the sandbox is in force", self.read_log(), re.M),
                   "Landlock and seccomp in force in the helper")
        self.assert_plays()
        self.assertEqual(self.player.media_helper(), helper)


class Terminal(unittest.TestCase):
    """The player started from a shell on a terminal."""

    def setUp(self):
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        self.master, slave = os.openpty()
        self.addCleanup(os.close, self.master)
        self.output = bytearray()
        reader = threading.Thread(target=self.read_terminal, daemon=True)
        reader.start()
        # The terminal is the player's controlling terminal, as a shell leaves it.
        env = {"QT_LOGGING_RULES": "zamrel.sandbox=true"}
        self.player = Player(env, stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                             preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.addCleanup(self.player.close)
        os.close(slave)

    def read_terminal(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:  # the terminal's last holder is gone
                return
            if not data:
                return
            self.output += data

    def test_the_helper_holds_no_terminal_and_its_log_reaches_the_players(self):
        player = self.player.process.pid
        self.assertTrue(is_terminal(f"/proc/{player}/fd/2"))
        helper = wait_until(self.player.media_helper, "the media helper")
        wait_until(lambda: b"zamrel.sandbox: " in self.output, "the helper's log on the player's terminal")
        for pid in [helper, *descendants(player)]:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                with self.subTest(process=pid, fd=fd):
                    self.assertFalse(is_terminal(f"/proc/{pid}/fd/{fd}"), os.readlink(f"/proc/{pid}/fd/{fd}"))
            with open(f"/proc/{pid}/stat") as f:
                controlling_terminal = int(f.read().rsplit(")", 1)[1].split()[4])
            self.assertEqual(controlling_terminal, 0, f"process {pid} has a controlling terminal")
        self.assertEqual(os.readlink(f"/proc/{helper}/fd/0"), "/dev/null")

        self.player.open_file(STEPS)
        mark = self.recorder.position()
        self.player.click_transport("play")
        wait_until(lambda: self.recorder.heard(440, mark), "the file's tone")


if __name__ == "__main__":
    unittest.main()
