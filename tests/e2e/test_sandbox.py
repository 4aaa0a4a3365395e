"""The media helper confines itself once GStreamer has started. What an exploit of a file inside it would
try first (write a file, read the user's keys, reach the network, start a program) fails there while the
same calls succeed in the player, and the helper plays on: in its own namespaces, where the user's files
are not there at all, and under Landlock and seccomp alone where the kernel refuses the namespaces. Where
the kernel lacks Landlock or seccomp the helper starts and plays all the same, and its log says what is
not in force."""

import errno
import itertools
import os
import re
import socket
import subprocess
import tempfile
import unittest

from harness import BINARY, Player, SinkRecorder, key, video_windows, wait_until

CLIPS = os.environ["ZAMREL_CLIPS"]
DENY_SYSCALLS = os.environ["ZAMREL_DENY_SYSCALLS"]
STEPS = os.path.join(os.environ["ZAMREL_E2E_CLIPS"], "long-steps.wav")  # 440 Hz for 5 s, then 880 Hz

# Calls made inside a process as C expressions, formatted with the home folder, the process's role and a
# program to start; what each returns in the helper and in the player, as an errno or None for success.
# The player is given a program that does not exist, which it cannot start in place of itself.
CALLS = {
    "write-in-home": ('open("{home}/written-by-the-{role}", 0101, 0600)', errno.EACCES, None),
    "read-key": ('open("{home}/.ssh/id_ed25519", 0)', errno.EACCES, None),
    "inet-socket": ("socket(2, 1, 0)", errno.EPERM, None),
    "execve": ('execve("{program}", 0, 0)', errno.EPERM, errno.ENOENT),
}
PROGRAMS = {"helper": "/bin/true", "player": "/nonexistent/true"}

# The calls on paths that the helper's own mount and PID namespaces leave out (the home, the player's
# files in /proc): there they fail with ENOENT before Landlock would refuse them.
OUTSIDE_ITS_ROOT = {"write-in-home", "read-key", "read-player-command-line"}
# The player with the helper in namespaces, and on a kernel that refuses them, where Landlock keeps the
# user's files out of reach instead.
LAUNCHES = {"namespaces": [], "no-namespaces": ["user-namespaces"]}


def in_helper(name, expected, namespaces):
    """What a call returns in the helper, with or without its namespaces."""
    return errno.ENOENT if namespaces and name in OUTSIDE_ITS_ROOT else expected


# What a file that took over the helper would reach for next, with what each call returns in the helper: the
# session bus (whose systemd runs any command for it), systemd's private socket in the runtime folder, an
# abstract socket, any socket at all, the player's process (a signal, its command line) and a file of the
# user's. Formatted with the addresses that the test makes and the player's process id.
REACHES = {
    "connect-session-bus": ("$connect(socket(1, 1, 0), $bus, $bus_length)", errno.EPERM),
    "connect-systemd": ("$connect(socket(1, 1, 0), $systemd, $systemd_length)", errno.EPERM),
    "connect-abstract": ("$connect(socket(1, 1, 0), $abstract, $abstract_length)", errno.EPERM),
    "unix-socket": ("socket(1, 1, 0)", errno.EPERM),
    "signal-player": ("kill({player}, 0)", errno.EPERM),
    "chmod-key": ('chmod("{home}/.ssh/id_ed25519", 0644)', errno.EPERM),
    "read-player-command-line": ('open("/proc/{player}/cmdline", 0)', errno.EACCES),
}


# glibc declares connect()'s address as a transparent union, which gdb would pass by value.
CONNECT = "set $connect = (int (*)(int, const void *, unsigned int)) connect"


def unix_address(variable, address):
    """gdb commands that leave a struct sockaddr_un for the address (a path, or an abstract name after a
    NUL) in the running process's memory, as $variable and its length as $variable_length."""
    name = address.encode()
    commands = [f"set ${variable} = (char *) ((void *(*)(unsigned long, unsigned long)) calloc)(1, 110)",
                f"set *(short *) ${variable} = 1"]
    for index, byte in enumerate(name):
        commands.append(f"set *(char *) (${variable} + {2 + index}) = {byte}")
    # An abstract name is as long as the length says; a path ends with its NUL.
    length = 2 + len(name) + (0 if name.startswith(b"\0") else 1)
    return commands + [f"set ${variable}_length = {length}"]


def identity(descriptor):
    status = os.fstat(descriptor)
    return status.st_dev, status.st_ino


def open_files(pid):
    """The files that the process has open, each by its device and inode."""
    files = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            status = os.stat(f"/proc/{pid}/fd/{fd}")
        except FileNotFoundError:  # closed meanwhile
            continue
        files.add((status.st_dev, status.st_ino))
    return files


def call_inside(pid, expressions, prelude=()):
    """Makes the running process evaluate each expression (name: C call) through gdb, after the prelude's
    commands, and returns name: (result, errno). Descriptors that the calls open are closed again and the
    process's errno is put back before gdb detaches."""
    script = ["set $saved_errno = *(int *) __errno_location()", *prelude]
    for name, expression in expressions.items():
        script += [f"set $result = (int) {expression}", "set $error = *(int *) __errno_location()",
                   f'printf "call {name} %d %d\\n", $result, $error',
                   "if $result >= 0", "call (int) close($result)", "end"]
    script += ["set *(int *) __errno_location() = $saved_errno", "detach"]
    # The helper's libraries are bound into its mount namespace where they are outside it, which gdb,
    # unless it runs as root, cannot enter to read them: it reads them from its own.
    with tempfile.NamedTemporaryFile("w", suffix=".gdb") as commands:
        commands.write("\n".join(script) + "\n")
        commands.flush()
        out = subprocess.run(["gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off", "-iex", "set sysroot /",
                              "-p", str(pid), "-x", commands.name], capture_output=True, text=True,
                             timeout=120).stdout
    results = {name: (int(result), int(error)) for name, result, error in re.findall(r"^call (\S+) (-?\d+) (\d+)$",
                                                                                        out, re.M)}
    if results.keys() != expressions.keys():
        raise AssertionError(f"gdb did not make every call in process {pid}:\n{out}")
    return results


def status_fields(pid, *fields, task=None):
    """Fields of the process's (or one of its threads') status in /proc."""
    with open(f"/proc/{pid}/task/{task}/status" if task else f"/proc/{pid}/status") as f:
        status = f.read()
    return tuple(re.search(rf"^{field}:\s*(\d+)$", status, re.M).group(1) for field in fields)


def thread_confinement(pid):
    """Each thread's NoNewPrivs and Seccomp fields."""
    states = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            states[task] = status_fields(pid, "NoNewPrivs", "Seccomp", task=task)
        except FileNotFoundError:  # a thread that ended meanwhile
            pass
    return states


class Sandbox(unittest.TestCase):
    def setUp(self):
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        # A home of the test's own, where a user's key lies.
        home = tempfile.TemporaryDirectory()
        self.addCleanup(home.cleanup)
        self.home = home.name
        os.makedirs(os.path.join(self.home, ".ssh"), mode=0o700)
        with open(os.path.join(self.home, ".ssh", "id_ed25519"), "w") as key:
            key.write("-----BEGIN OPENSSH PRIVATE KEY-----\n")

    def start_player(self, command=None, extra_env=None, pass_fds=()):
        """The player with the test's home and the sandbox's log on, and its helper."""
        log = tempfile.NamedTemporaryFile()
        self.addCleanup(log.close)
        env = {"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
               "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
               "XDG_CACHE_HOME": os.path.join(self.home, ".cache"), "QT_LOGGING_RULES": "zamrel.sandbox=true",
               **(extra_env or {})}
        self.player = Player(env, command, stderr=log, pass_fds=pass_fds)
        self.addCleanup(self.player.close)
        self.log = log.name
        return wait_until(self.player.media_helper, "the media helper")

    def read_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def calls(self, pid, role, names):
        fields = {"home": self.home, "role": role, "program": PROGRAMS[role]}
        return call_inside(pid, {name: CALLS[name][0].format(**fields) for name in names})

    def assert_outcomes(self, results, expected):
        for name, wanted in expected.items():
            with self.subTest(call=name):
                result, error = results[name]
                if wanted is None:
                    self.assertGreaterEqual(result, 0, f"{name} failed with {errno.errorcode.get(error)}")
                else:
                    self.assertEqual((result, errno.errorcode.get(error)), (-1, errno.errorcode[wanted]))

    def own_filters(self, helper):
        """How many seccomp filters the helper has loaded on top of those it inherited from the player."""
        return int(status_fields(helper, "Seccomp_filters")[0]) - int(status_fields(self.player.process.pid,
                                                                                    "Seccomp_filters")[0])

    def assert_confined(self, helper):
        self.assertEqual(set(thread_confinement(helper).values()), {("1", "2")}, thread_confinement(helper))

    def assert_plays(self):
        self.player.open_file(STEPS)
        mark = self.recorder.position()
        self.player.click_transport("play")
        wait_until(lambda: self.recorder.heard(440, mark), "the file's tone")

    def player_command(self, launch, missing=()):
        """The player on a kernel that lacks the calls and, for the launch "no-namespaces", refuses
        the helper's namespaces; None for the kernel as it is."""
        denied = [*missing, *LAUNCHES[launch]]
        return [DENY_SYSCALLS, *denied, "--", BINARY] if denied else None

    def test_what_an_exploit_would_try_first_fails_in_the_helper_only(self):
        for launch in LAUNCHES:
            with self.subTest(launch=launch):
                namespaces = launch == "namespaces"
                helper = self.start_player(self.player_command(launch))
                wait_until(lambda: self.own_filters(helper) == 1, "the helper's seccomp filter")
                self.assert_confined(helper)
                if namespaces:
                    self.assertNotIn("sandbox is not wholly in force", self.read_log())

                self.assert_outcomes(self.calls(helper, "helper", CALLS),
                                     {name: in_helper(name, row[1], namespaces) for name, row in CALLS.items()})
                self.assert_outcomes(self.calls(self.player.process.pid, "player", CALLS),
                                     {name: row[2] for name, row in CALLS.items()})
                self.assertFalse(os.path.exists(os.path.join(self.home, "written-by-the-helper")))

                # The debugger has left the helper as it found it: the same helper plays, with every thread
                # of its streaming confined.
                self.assertEqual(self.player.media_helper(), helper)
                self.assert_plays()
                self.assertEqual(self.player.media_helper(), helper)
                self.assert_confined(helper)
                self.player.close()

    def listening_socket(self, address):
        """A unix socket of the test's that listens at the address, where a connection would succeed."""
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(address)
        listener.listen()
        return listener

    def test_the_helper_reaches_no_socket_no_process_and_nothing_of_the_players(self):
        bus = re.search(r"unix:(path|abstract)=([^,;]+)", os.environ["DBUS_SESSION_BUS_ADDRESS"])
        bus_address = bus.group(2) if bus.group(1) == "path" else "\0" + bus.group(2)
        systemd = os.path.join(os.environ["XDG_RUNTIME_DIR"], "systemd", "private")
        os.makedirs(os.path.dirname(systemd), exist_ok=True)
        self.addCleanup(lambda: os.path.exists(systemd) and os.unlink(systemd))
        self.listening_socket(systemd)
        abstract = f"\0zamrel-sandbox-test-{os.getpid()}"
        self.listening_socket(abstract)
        # A descriptor that the player leaves inheritable, and an agent's address in its environment.
        secret = tempfile.TemporaryFile()
        self.addCleanup(secret.close)
        os.set_inheritable(secret.fileno(), True)
        agent = os.path.join(self.home, "agent.sock")
        key_file = os.path.join(self.home, ".ssh", "id_ed25519")
        key_mode = os.stat(key_file).st_mode & 0o777
        for launch in LAUNCHES:
            with self.subTest(launch=launch):
                helper = self.start_player(self.player_command(launch), extra_env={"SSH_AUTH_SOCK": agent},
                                           pass_fds=(secret.fileno(),))
                wait_until(lambda: self.own_filters(helper) == 1, "the helper's seccomp filter")
                player = self.player.process.pid
                self.assertIn(identity(secret.fileno()), open_files(player))

                prelude = [CONNECT] + unix_address("bus", bus_address) + unix_address("systemd", systemd) + \
                    unix_address("abstract", abstract)
                fields = {"home": self.home, "player": player}
                results = call_inside(helper, {name: row[0].format(**fields) for name, row in REACHES.items()},
                                      prelude)
                self.assert_outcomes(results, {name: in_helper(name, row[1], launch == "namespaces")
                                               for name, row in REACHES.items()})
                self.assertEqual(os.stat(key_file).st_mode & 0o777, key_mode)

                with open(f"/proc/{helper}/environ", "rb") as f:
                    self.assertNotIn(b"SSH_AUTH_SOCK=", f.read())
                self.assertNotIn(identity(secret.fileno()), open_files(helper))

                # The same helper plays on, sound and picture.
                self.assertEqual(self.player.media_helper(), helper)
                self.assert_plays()
                self.player.open_file(os.path.join(CLIPS, "long.avi"))
                self.player.click_transport("play")
                wait_until(video_windows, "the video window")
                self.assertEqual(self.player.media_helper(), helper)
                self.player.close()

    def test_the_users_logging_rules_reach_the_helper(self):
        # Qt's logging rules in the user's configuration folder, which the sandbox keeps out of the
        # helper's reach: the helper has read them before.
        rules = os.path.join(self.home, ".config", "QtProject", "qtlogging.ini")
        os.makedirs(os.path.dirname(rules))
        with open(rules, "w") as f:
            f.write("[Rules]\nzamrel.mci.warning=true\n")
        letter = os.path.join(self.home, "letter.mp3")
        with open(letter, "w") as f:
            f.write("This is a letter, not a song.\n")
        self.start_player()
        self.player.open_file(letter)
        wait_until(lambda: self.player.message_box_texts("Zamrel player"), "the error box")
        key("Return")
        wait_until(lambda: re.search(r"^zamrel\.mci: error from", self.read_log(), re.M),
                   "the media layer's error in the log")

    def test_a_kernel_without_landlock_or_seccomp_leaves_the_rest_in_force(self):
        # The missing call, the log's line about it, the part that the player's warning names, how many
        # seccomp filters the helper loads of its own (its filter comes last), and what the helper's calls
        # return then.
        rows = {
            "landlock_create_ruleset": ("Landlock is not in force", "Landlock (the files)", 1,
                                        {"write-in-home": None, "inet-socket": errno.EPERM}),
            "seccomp": ("seccomp is not in force", "seccomp (the system calls: sockets, signals, programs)", 0,
                        {"write-in-home": errno.EACCES, "inet-socket": None}),
        }
        for (missing, (line, part, filters, expected)), launch in itertools.product(rows.items(), LAUNCHES):
            with self.subTest(missing=missing, launch=launch):
                expected = {name: in_helper(name, wanted, launch == "namespaces") for name, wanted in expected.items()}
                helper = self.start_player(self.player_command(launch, [missing]))
                wait_until(lambda: re.search(rf"^zamrel\.sandbox: {line}\b", self.read_log(), re.M),
                           f'"{line}" in the log')
                warning = "The media layer's sandbox is not wholly in force on this system: "
                wait_until(lambda: warning in self.read_log(), "the player's warning")
                warnings = [entry for entry in self.read_log().splitlines() if warning in entry]
                self.assertEqual(len(warnings), 1, warnings)
                self.assertIn(warning + part, warnings[0])
                wait_until(lambda: self.own_filters(helper) == filters, f"{filters} filters of the helper's own")
                self.assert_outcomes(self.calls(helper, "helper", expected), expected)
                self.assert_plays()
                self.player.close()


if __name__ == "__main__":
    unittest.main()
