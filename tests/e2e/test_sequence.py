"""The real program through a long sequence of damaged and good files of all six types, opened one
after another through the open dialog as a user would: Play on each file that opens, Stop on each
that plays, OK on each error box. After every file the program must still run, and after every
damaged file the next good file must be heard.

ZAMREL_SEQUENCE_ROUNDS sets how many times the damaged files come round (one by default); every
round damages the clips afresh from its own seed (ZAMREL_SEQUENCE_SEED, then the next numbers).
"""

import os
import random
import shutil
import tempfile
import unittest

from harness import PlayerTestCase, SinkRecorder, key, wait_until, window_title

CLIPS = os.environ["ZAMREL_CLIPS"]
CORPUS = os.environ["ZAMREL_CORPUS"]
ROUNDS = int(os.environ.get("ZAMREL_SEQUENCE_ROUNDS", "1"))
SEED = int(os.environ.get("ZAMREL_SEQUENCE_SEED", "12"))

# The generated clips by type, with the tone each sounds.
TONES = {"wma": 440, "wmv": 523, "avi": 587, "wav": 659, "mpeg": 698, "mp3": 784}
# Entries of the hostile-file corpus (tests/robustness/make-hostile-corpus), for each type...
CORPUS_VARIANTS = ["cut-10", "cut-50", "flipped-header", "flipped-body", "garbage-after-header", "lying-length"]
# ...and ASF files, with how often they come round: the index that would make GStreamer abort, and
# the streams that GStreamer rejects while it still sets them up, on which the program aborted now
# and then (about one open in ten) when it closed the sound output under GStreamer's feet; and the
# mp3 on which GStreamer's MP3 decoder aborted.
CORPUS_SPECIAL = {"unknown-error-correction.wma": 8, "unknown-error-correction.wmv": 8, "huge-index.wmv": 1,
                  "stereo-frame.mp3": 2}
# A good file after every second damaged file.
GOOD_EVERY = 2


# Damage as downloads get it: bytes inverted at random places past the first 64, random bytes after
# the first KiB, the first third only.
def flipped_300(data, rng):
    out = bytearray(data)
    for i in rng.sample(range(64, len(data)), 300):
        out[i] ^= 0xFF
    return bytes(out)


DAMAGE = {
    "flipped-300": flipped_300,
    "random-after-1k": lambda data, rng: data[:1024] + rng.randbytes(len(data) - 1024),
    "third": lambda data, rng: data[:len(data) // 3],
}


class Sequence(PlayerTestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.recorder = SinkRecorder()
        self.addCleanup(self.recorder.stop)
        super().setUp()
        # What the program was given last, for the messages.
        self.current = None

    def copy(self, source, name):
        """Copies a file into the test's folder, so that the path typed into the dialog is short."""
        path = os.path.join(self.folder, name)
        shutil.copyfile(source, path)
        return path

    def damaged_files(self, seed):
        rng = random.Random(seed)
        files = [self.copy(os.path.join(CORPUS, "special", name), name)
                 for name, times in CORPUS_SPECIAL.items() for _ in range(times)]
        for kind in TONES:
            files += [self.copy(os.path.join(CORPUS, kind, f"{variant}.{kind}"), f"{variant}.{kind}")
                      for variant in CORPUS_VARIANTS]
            with open(os.path.join(CLIPS, f"tone.{kind}"), "rb") as f:
                clip = f.read()
            for variant, damage in DAMAGE.items():
                path = os.path.join(self.folder, f"{variant}.{kind}")
                with open(path, "wb") as f:
                    f.write(damage(clip, rng))
                files.append(path)
        rng.shuffle(files)
        return files

    # Checks on the running program

    def alive(self):
        status = self.player.process.poll()
        if status is not None:
            raise AssertionError(f"the program ended with status {status} on {self.current}")
        return True

    def until(self, condition, what):
        """Waits for a condition, but not on a program that has ended. A program busy with a file
        answers the accessibility bus too late, and is asked again."""
        def check():
            self.alive()
            try:
                return condition()
            except Exception:
                return False
        return wait_until(check, f"{what} on {self.current}")

    def error_box(self):
        return self.player.message_box_texts("Zamrel player")

    def settle(self, ready, what):
        """Waits until ready() holds or an error box is up; returns the box's texts, or None."""
        def state():
            box = self.error_box()
            return ("box", box) if box else ("ready", None) if ready() else None
        return self.until(state, what)[1]

    def close_error_box(self):
        """Presses OK once the error box has the keyboard."""
        self.until(lambda: window_title(self.player.active_window()) == "Zamrel player", "the error box's focus")
        key("Return")
        self.until(lambda: not self.error_box(), "the error box to close")

    def press(self, button):
        """Clicks a transport button and waits until the program has handled the click, whatever it did:
        a right click at the same place, which comes after it, brings up the context menu, or is
        lost behind the error box that the click brought up. Returns the box's texts, or None."""
        self.player.activate(self.player.main)
        self.player.click_transport(button)
        self.player.click_transport(button, mouse_button=3)
        box = self.settle(self.player.open_menus, f"{button} to be handled")
        if box is None:
            key("Escape")
            self.until(lambda: not self.player.open_menus(), "the context menu to close")
        return box

    # One file as a user takes it

    def take(self, path, tone=None, seed=None):
        """Opens a file, plays it, stops it while it plays and closes every error box. A good file
        (one with a tone) must play and be heard. Returns what came of it."""
        self.current = os.path.basename(path) + (f" (seed {seed})" if seed is not None else "")
        self.player.activate(self.player.main)
        self.player.open_file(path)
        box = self.settle(lambda: self.player.transport_enabled()["play"], "the file to open")
        if box:
            return self.refused(tone, "open", box)
        mark = self.recorder.position()
        box = self.press("play")
        if box:
            return self.refused(tone, "play", box)
        if tone:
            self.until(lambda: self.recorder.heard(tone, mark), "its tone")
        if not self.until(self.player.transport_enabled, "the transport bar")["stop"]:
            return "ended"
        box = self.press("stop")
        return self.refused(tone, "stop", box) if box else "played"

    def refused(self, tone, command, box):
        """Closes the error box that a command brought up, which only a damaged file may."""
        self.assertIsNone(tone, f"{self.current} did not {command}: {box}")
        self.close_error_box()
        return f"error box on {command}: {box[0]}"

    def test_damaged_files_among_good_ones(self):
        good = [(self.copy(os.path.join(CLIPS, f"tone.{kind}"), f"tone.{kind}"), tone) for kind, tone in TONES.items()]
        opens = 0
        for round in range(ROUNDS):
            for count, path in enumerate(self.damaged_files(SEED + round), 1):
                print(f"{os.path.basename(path)}: {self.take(path, seed=SEED + round)}", flush=True)
                opens += 1
                if count % GOOD_EVERY == 0:
                    self.take(*good[opens % len(good)])
                    opens += 1
        print(f"{opens} files opened")

if __name__ == "__main__":
    unittest.main()
