"""The media helper confines itself once GStreamer has started. What an exploit of a file inside it would
try first (write a file, read the user's keys, reach the network, start a program) fails there while the
same calls succeed in the player, and the helper plays on: in its own namespaces, where the user's files
are not there at all, and under Landlock and seccomp alone where the kernel refuses the namespaces. A call
that its allowlist does not know ends it, with the call named on the error output, and the next file plays
in a new helper. Where the kernel lacks Landlock or seccomp the helper starts and plays all the same, and
its log says what is not in force. The helper is also started alone, by a parent of the test's, as root
and as an ordinary user."""

import ctypes
import errno
import itertools
import os
import re
import signal
import socket
import subprocess
import tempfile
import unittest

from harness import (BINARY, Player, SinkRecorder, call_inside, colourful, key, private_home_env, screenshot,
                     video_windows, wait_until)

CLIPS = os.environ["ZAMREL_CLIPS"]
DENY_SYSCALLS = os.environ["ZAMREL_DENY_SYSCALLS"]
HELPER = os.environ["ZAMREL_MEDIA_HELPER"]
LANDLOCK_ABI_2 = os.environ["ZAMREL_LANDLOCK_ABI_2"]
# The sanitizers' build of the helper sets no memory limit.
SANITIZED = os.environ.get("ZAMREL_SANITIZED") == "1"
VIDEO = os.path.join(CLIPS, "long.avi")  # colour bars and a 988 Hz tone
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


# The calls that the seccomp filter refuses for their flags, before the kernel looks for the path.
REFUSED_FOR_THEIR_FLAGS = {"write-in-home"}


def in_helper(name, expected, namespaces, filtered=True):
    """What a call returns in the helper, with or without its namespaces, and with or without its seccomp
    filter."""
    if filtered and name in REFUSED_FOR_THEIR_FLAGS:
        return expected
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


# What the helper refuses and lives on, as calls made inside it with the error that each returns: a new
# process (fork, and clone as fork makes one), clone3 and openat2 (whose flags the filter cannot read, so
# that glibc falls back to clone and openat), emptying a file that it may read ({readable}), and the
# files that an exploit would write for code to run in the player or at the next login. Formatted with
# the home folder, the readable file and the helper's parent (the player).
REFUSALS = {
    "fork": ("syscall(57)", errno.EPERM),
    "clone-a-process": ("syscall(56, 17, 0, 0, 0, 0)", errno.EPERM),
    "clone3": ("syscall(435, 0, 0)", errno.ENOSYS),
    "openat2": ('syscall(437, -100, "/", 0, 0)', errno.ENOSYS),
    "truncate-readable": ('open("{readable}", 01000)', errno.EACCES),
    "append-to-bashrc": ('open("{home}/.bashrc", 02001)', errno.EACCES),
    "make-autostart-entry": ('open("{home}/.config/autostart/update.desktop", 0101, 0644)', errno.EACCES),
    "write-the-players-memory": ('open("/proc/{player}/mem", 2)', errno.EACCES),
}

# What the helper's allowlist does not know, which ends it with SIGSYS and the call's name on its error
# output: SysV shared memory (a segment made, and one of the user's attached: {segment}), semaphores and
# message queues, the player's limits and priority and those of every process of a user, a session or
# process group of its own (away from the terminal's), watching the home, the signals of a descriptor
# (F_SETOWN, F_SETSIG, O_ASYNC), typing into a terminal, memory of its own outside the limits (memfd), and
# calls that only root's capabilities would pass. Formatted as above, and with the SysV segment.
ENDINGS = {
    "make-sysv-segment": ("shmget(0, 4096, 01600)", "shmget"),
    "attach-sysv-segment": ("shmat({segment}, 0, 0)", "shmat"),
    "make-sysv-semaphore": ("semget(0, 1, 01600)", "semget"),
    "make-sysv-queue": ("msgget(0, 01600)", "msgget"),
    "limit-the-player": ("prlimit({player}, 0, 0, 0)", "prlimit64"),
    "renice-the-player": ("setpriority(0, {player}, 19)", "setpriority"),
    # A user without processes: where the call went through, no process would be slowed down.
    "renice-a-users-processes": ("setpriority(2, 4000000, 19)", "setpriority"),
    "pin-the-player": ("sched_setaffinity({player}, 8, $cpus)", "sched_setaffinity"),
    "setsid": ("setsid()", "setsid"),
    "setpgid": ("setpgid(0, 0)", "setpgid"),
    "inotify-on-the-home": ("inotify_init1(0)", "inotify_init1"),
    "fanotify": ("fanotify_init(0, 0)", "fanotify_init"),
    "fcntl-setown": ("fcntl(2, 8, {player})", "fcntl"),
    "fcntl-setsig": ("fcntl(2, 10, 9)", "fcntl"),
    "fcntl-async": ("fcntl(2, 4, 020000)", "fcntl"),
    "type-into-terminal": ('ioctl(2, 0x5412, "x")', "ioctl"),
    "memfd": ('memfd_create("zamrel-test", 0)', "memfd_create"),
    "acct": ('acct("{home}/acct")', "acct"),
    "reboot": ("reboot(0)", "reboot"),
    "sethostname": ('sethostname("x", 1)', "sethostname"),
}
# sched_setaffinity's mask: every processor.
CPUS = "set $cpus = (unsigned long *) ((void *(*)(unsigned long, unsigned long)) calloc)(1, 8)"

# The unprivileged user that the helper also runs as.
ORDINARY_USER = 65534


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


def end_inside(pid, expression, prelude=()):
    """Makes the running process evaluate the expression through gdb, which passes on the signal that
    may end it, and returns gdb's output."""
    script = ["handle SIGSYS nostop noprint pass", *prelude, f"call (long) {expression}", "detach"]
    with tempfile.NamedTemporaryFile("w", suffix=".gdb") as commands:
        commands.write("\n".join(script) + "\n")
        commands.flush()
        return subprocess.run(["gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off", "-p", str(pid),
                               "-x", commands.name], capture_output=True, text=True, timeout=120).stdout


def sysv_segment():
    """A SysV shared memory segment of the test's that any user may attach, as a window's picture for the X
    server is; its id."""
    libc = ctypes.CDLL(None, use_errno=True)
    segment = libc.shmget(0, 4096, 0o1666)
    if segment < 0:
        raise OSError(ctypes.get_errno(), "shmget")
    return segment


def remove_sysv_segment(segment):
    ctypes.CDLL(None).shmctl(segment, 0, None)  # IPC_RMID


def status_fields(pid, *fields, task=None):
    """Fields of the process's (or one of its threads') status in /proc, each as its text."""
    with open(f"/proc/{pid}/task/{task}/status" if task else f"/proc/{pid}/status") as f:
        status = f.read()
    return tuple(re.search(rf"^{field}:\s*(\S+)$", status, re.M).group(1) for field in fields)


def gone(pid):
    """Whether the process has ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except FileNotFoundError:
        return True


class LoneHelper:
    """The media helper started without the player, by a parent process of its own that only waits for it,
    as root or as the user given. The test holds the other ends of the helper's channels, so that the
    helper's end comes from its parent's end or its own doing alone."""

    # The parent: starts the command with the descriptors named, says the child's process id, and how the
    # child ended (a negative signal number).
    PARENT = ("import subprocess, sys; child = subprocess.Popen(sys.argv[2:], pass_fds=[int(fd) for fd in "
              "sys.argv[1].split(',')]); print(child.pid, flush=True); print(child.wait(), flush=True)")

    def __init__(self, test, home, user=None, prefix=(), env=None, filters=1):
        pairs = [socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET) for _ in range(3)]
        for ours, theirs in pairs:
            test.addCleanup(ours.close)
            test.addCleanup(theirs.close)
        fds = [theirs.fileno() for _, theirs in pairs]
        log = tempfile.NamedTemporaryFile()
        test.addCleanup(log.close)
        self.log = log.name
        switch = [] if user is None else ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"]
        arguments = [f"--channel={fds[0]}", f"--sound-channel={fds[1]}", f"--picture-channel={fds[2]}"]
        environment = {"PATH": os.environ["PATH"], **private_home_env(home), **(env or {})}
        for name, value in os.environ.items():
            if name.startswith(("GST_", "ASAN_", "UBSAN_", "LSAN_")):
                environment.setdefault(name, value)
        self.parent = subprocess.Popen([*switch, "/usr/bin/python3", "-c", self.PARENT, ",".join(map(str, fds)),
                                        *prefix, HELPER, *arguments], env=environment, stdout=subprocess.PIPE,
                                       stderr=log, pass_fds=fds, text=True)
        test.addCleanup(self.close)
        self.pid = int(self.parent.stdout.readline())
        # Its own filter on top of those that the prefix loaded.
        wait_until(lambda: gone(self.pid) or int(status_fields(self.pid, "Seccomp_filters")[0]) == filters,
                   "the helper's seccomp filter")

    def read_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def end(self):
        """How the helper ended, as the parent saw it: a negative signal number or an exit status."""
        return int(self.parent.stdout.readline())

    def close(self):
        if self.parent.poll() is None:
            self.parent.kill()
            self.parent.wait()
        self.parent.stdout.close()
        if not gone(self.pid):
            os.kill(self.pid, signal.SIGKILL)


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
        # A file where the helper may read, as its plugin registry is.
        self.readable = os.path.join(self.home, ".cache", "gstreamer-1.0", "readable")
        os.makedirs(os.path.dirname(self.readable))
        with open(self.readable, "w") as f:
            f.write("kept\n")

    def start_player(self, command=None, extra_env=None, pass_fds=()):
        """The player with the test's home and the sandbox's log on, and its helper."""
        log = tempfile.NamedTemporaryFile()
        self.addCleanup(log.close)
        env = {**private_home_env(self.home), **(extra_env or {})}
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
                # Run as root (as the test rigs are), the helper has no capabilities; the kernel's
                # out-of-memory killer takes it first.
                if os.geteuid() == 0:
                    self.assertEqual(status_fields(helper, "CapEff", "CapPrm", "CapBnd"), ("0" * 16,) * 3)
                with open(f"/proc/{helper}/oom_score_adj") as f:
                    self.assertEqual(f.read().strip(), "1000")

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
                fields = {"home": self.home, "player": player, "readable": self.readable}
                tried = {**REACHES, **REFUSALS}
                results = call_inside(helper, {name: row[0].format(**fields) for name, row in tried.items()},
                                      prelude)
                self.assert_outcomes(results, {name: in_helper(name, row[1], launch == "namespaces")
                                               for name, row in tried.items()})
                self.assertEqual(os.stat(key_file).st_mode & 0o777, key_mode)
                with open(self.readable) as f:
                    self.assertEqual(f.read(), "kept\n")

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

    def play_video(self):
        """Plays the video, heard and seen, and returns the helper that plays it."""
        self.player.open_file(VIDEO)
        mark = self.recorder.position()
        self.player.click_transport("play")
        (video,) = wait_until(video_windows, "the video window")
        wait_until(lambda: colourful(screenshot(video)), "the picture in the window")
        wait_until(lambda: self.recorder.heard(988, mark), "the video's tone")
        return self.player.media_helper()

    def test_a_call_that_the_allowlist_does_not_know_ends_the_helper_and_the_next_file_plays(self):
        segment = sysv_segment()
        self.addCleanup(remove_sysv_segment, segment)
        self.start_player()
        for name, (expression, call) in ENDINGS.items():
            with self.subTest(call=name):
                helper = self.play_video()
                wait_until(lambda: self.own_filters(helper) == 1, "the helper's seccomp filter")
                seen = len(self.read_log())
                fields = {"home": self.home, "player": self.player.process.pid, "segment": segment}
                end_inside(helper, expression.format(**fields), [CPUS])
                wait_until(lambda: gone(helper), "the helper's end")
                box = wait_until(lambda: self.player.message_box_texts("Zamrel player"), "the error box")
                self.assertEqual(box, [f'The media layer stopped unexpectedly while "{VIDEO}" was open (SIGSYS).'])
                key("Return")
                wait_until(lambda: not self.player.message_box_texts("Zamrel player"), "the error box to close")
                self.assertIn(f"the sandbox ends the helper at a system call that it does not allow: {call} (",
                              self.read_log()[seen:])
        # The next file plays in a new helper, as after each end above.
        self.assertNotEqual(self.play_video(), helper)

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
            # Without Landlock the filter alone keeps the helper from writing a file.
            "landlock_create_ruleset": ("Landlock is not in force", "Landlock (the files: the helper may read any of "
                                        "the user's, though seccomp lets it write none)", 1,
                                        {"write-in-home": errno.EACCES, "inet-socket": errno.EPERM}),
            "seccomp": ("seccomp is not in force", "seccomp (the system calls: sockets, signals, programs)", 0,
                        {"write-in-home": errno.EACCES, "inet-socket": None}),
        }
        for (missing, (line, part, filters, expected)), launch in itertools.product(rows.items(), LAUNCHES):
            with self.subTest(missing=missing, launch=launch):
                expected = {name: in_helper(name, wanted, launch == "namespaces", filtered=missing != "seccomp")
                            for name, wanted in expected.items()}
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



class LoneSandbox(unittest.TestCase):
    """The helper started alone, as root and as an ordinary user (without capabilities, as users are)."""

    USERS = {"root": None, "an ordinary user": ORDINARY_USER}
    # What would write to or empty a file.
    WRITES = ["truncate-readable", "append-to-bashrc", "make-autostart-entry", "write-the-players-memory"]

    def setUp(self):
        # A home that the ordinary user owns, with a file where the helper may read (as its plugin
        # registry), the shell's start-up file and the desktop's autostart folder.
        home = tempfile.TemporaryDirectory()
        self.addCleanup(home.cleanup)
        self.home = home.name
        os.chmod(self.home, 0o755)
        self.readable = os.path.join(self.home, ".cache", "gstreamer-1.0", "readable")
        self.bashrc = os.path.join(self.home, ".bashrc")
        os.makedirs(os.path.dirname(self.readable))
        os.makedirs(os.path.join(self.home, ".config", "autostart"))
        for path in (self.readable, self.bashrc):
            with open(path, "w") as f:
                f.write("kept\n")
        for folder, folders, files in os.walk(self.home):
            for name in [folder, *(os.path.join(folder, entry) for entry in folders + files)]:
                os.chown(name, ORDINARY_USER, ORDINARY_USER)

    def start(self, user, **options):
        return LoneHelper(self, self.home, user, **options)

    def fields(self, helper, segment=None):
        return {"home": self.home, "readable": self.readable, "player": helper.parent.pid, "segment": segment}

    def assert_nothing_written(self):
        for path in (self.readable, self.bashrc):
            with open(path) as f:
                self.assertEqual(f.read(), "kept\n", path)
        self.assertEqual(os.listdir(os.path.join(self.home, ".config", "autostart")), [])

    def test_the_helper_has_no_capabilities_and_refuses_what_would_reach_out(self):
        for who, user in self.USERS.items():
            with self.subTest(user=who):
                helper = self.start(user)
                self.assertEqual(status_fields(helper.pid, "CapInh", "CapPrm", "CapEff", "CapAmb"), ("0" * 16,) * 4)
                # An ordinary user's bounding set does not matter: without capabilities and with
                # no_new_privs nothing can gain any.
                if user is None:
                    self.assertEqual(status_fields(helper.pid, "CapBnd"), ("0" * 16,))
                with open(f"/proc/{helper.pid}/oom_score_adj") as f:
                    self.assertEqual(f.read().strip(), "1000")
                if not SANITIZED:
                    with open(f"/proc/{helper.pid}/limits") as f:
                        self.assertRegex(f.read(), r"(?m)^Max address space\s+\d+\s+\d+\s+bytes")
                fields = self.fields(helper)
                results = call_inside(helper.pid, {name: row[0].format(**fields) for name, row in REFUSALS.items()})
                self.assert_outcomes(results, {name: row[1] for name, row in REFUSALS.items()})
                self.assert_nothing_written()
                self.assertFalse(gone(helper.pid))

    def assert_outcomes(self, results, expected):
        for name, wanted in expected.items():
            with self.subTest(call=name):
                result, error = results[name]
                self.assertEqual((result, errno.errorcode.get(error)), (-1, errno.errorcode[wanted]))

    def test_a_call_that_the_allowlist_does_not_know_ends_the_helper_with_its_name(self):
        segment = sysv_segment()
        self.addCleanup(remove_sysv_segment, segment)
        for who, user in self.USERS.items():
            for name, (expression, call) in ENDINGS.items():
                with self.subTest(user=who, call=name):
                    helper = self.start(user)
                    end_inside(helper.pid, expression.format(**self.fields(helper, segment)), [CPUS])
                    wait_until(lambda: gone(helper.pid), "the helper's end")
                    self.assertEqual(helper.end(), -signal.SIGSYS)
                    self.assertIn(f"the sandbox ends the helper at a system call that it does not allow: {call} (",
                                  helper.read_log())

    def test_the_helper_ends_with_its_parent(self):
        # The test holds the other ends of the channels: only the end of the parent can end the helper.
        for who, user in self.USERS.items():
            with self.subTest(user=who):
                helper = self.start(user)
                helper.parent.kill()
                wait_until(lambda: gone(helper.pid), "the helper's end with its parent")

    def test_without_landlock_or_with_its_second_version_nothing_is_written_or_emptied(self):
        # How the kernel is made to lack Landlock or to offer its second version (Debian 12's), the
        # helper's filters then, and the line of its log that shows the kernel so.
        kernels = {
            "without Landlock": ({"prefix": [DENY_SYSCALLS, "landlock_create_ruleset", "--"], "filters": 2},
                                 "Landlock is not in force"),
            "Landlock 2": ({"env": {"LD_PRELOAD": LANDLOCK_ABI_2}}, "Landlock 2 does not control truncating"),
        }
        for kernel, (options, line) in kernels.items():
            for who, user in self.USERS.items():
                with self.subTest(kernel=kernel, user=who):
                    helper = self.start(user, **options)
                    wait_until(lambda: line in helper.read_log(), f'"{line}" in the log')
                    fields = self.fields(helper)
                    results = call_inside(helper.pid, {name: REFUSALS[name][0].format(**fields)
                                                       for name in self.WRITES})
                    self.assert_outcomes(results, {name: REFUSALS[name][1] for name in self.WRITES})
                    self.assert_nothing_written()


if __name__ == "__main__":
    unittest.main()
