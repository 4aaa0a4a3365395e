"""Records the null sink's monitor without pause and tells when the first audible sample reached it.

Each sample's time comes from the clock that the reads run on: the sample count since the start plus
the earliest arrival seen in the last seconds (the chunk that waited least in the pipe), so that a late
read does not make a sound look late. Only the last seconds count because the sink's clock and the
machine's drift apart: on PipeWire in a virtual machine the monitor delivered about a thousandth fewer
samples than the time that passed (53 ms fewer in 40 s), and with the earliest arrival of the whole run
a sound came out further too early the longer the bench ran, by 0.35 s at the end.
"""

import array
import collections
import os
import subprocess
import threading
import time

RATE = 48000
THRESHOLD = 1000  # out of 32767: well above dithering and rounding, far below the test tones
ANCHOR_SECONDS = 2.0  # the reads that the time of sample 0 is taken from


class SoundWatcher(threading.Thread):
    def __init__(self, device="zamrel_sink.monitor"):
        super().__init__(daemon=True)
        self.process = subprocess.Popen(
            ["parec", f"--device={device}", "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=5", "--process-time-msec=2", "--raw"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.samples = 0
        self.starts = collections.deque()  # (read time, time of sample 0 by that read), rising
        self.loud = []              # sample indices where a stretch of sound begins
        self.was_loud = False
        self.last_sound = 0         # sample index where the latest sound ended
        self.condition = threading.Condition()
        self.start()
        with self.condition:
            end = time.monotonic() + 10
            while not self.starts:
                if time.monotonic() > end:
                    raise TimeoutError("the recorder did not start")
                self.condition.wait(0.1)

    def run(self):
        fd = self.process.stdout.fileno()
        pending = b""
        while True:
            data = os.read(fd, 8192)
            now = time.monotonic()
            if not data:
                return
            data = pending + data
            usable = len(data) - len(data) % 2
            pending = data[usable:]
            chunk = array.array("h")
            chunk.frombytes(data[:usable])
            peak = max(max(chunk, default=0), -min(chunk, default=0))
            with self.condition:
                if not self.was_loud and peak >= THRESHOLD:
                    first = next(i for i, sample in enumerate(chunk) if abs(sample) >= THRESHOLD)
                    self.loud.append(self.samples + first)
                    self.was_loud = True
                elif self.was_loud and peak < THRESHOLD // 8:
                    self.was_loud = False
                if peak >= THRESHOLD // 8:
                    self.last_sound = self.samples + len(chunk)
                self.samples += len(chunk)
                # The earliest estimate among the recent reads: a sliding minimum.
                start = now - self.samples / RATE
                while self.starts and self.starts[-1][1] >= start:
                    self.starts.pop()
                self.starts.append((now, start))
                while self.starts[0][0] < now - ANCHOR_SECONDS:
                    self.starts.popleft()
                self.condition.notify_all()

    def time_of(self, index):
        # The monotonic time of sample 0: the earliest estimate among the recent reads.
        return self.starts[0][1] + index / RATE

    def mark(self):
        """A mark to look for a new sound after: taken before the command that should start one."""
        with self.condition:
            return len(self.loud)

    def first_sound(self, mark, timeout=20.0):
        """The time of the first audible sample of the first sound that began after the mark.
        The sink renders a few milliseconds ahead of its clock, so a sound that starts at once may
        carry a time a little before the command."""
        end = time.monotonic() + timeout
        with self.condition:
            while len(self.loud) <= mark:
                remaining = end - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError("no sound reached the sink")
                self.condition.wait(min(remaining, 0.1))
            return self.time_of(self.loud[mark])

    def sounds_since(self, mark):
        """The times of the first audible samples of every sound that began after the mark."""
        with self.condition:
            return [self.time_of(index) for index in self.loud[mark:]]

    def wait_silence(self, seconds=0.3, timeout=20.0):
        """Waits until the sink has been silent for a while, so that a new sound is not confused with an old one."""
        end = time.monotonic() + timeout
        with self.condition:
            while True:
                quiet_since = self.time_of(self.last_sound)
                if not self.was_loud and time.monotonic() - quiet_since >= seconds:
                    return
                if time.monotonic() > end:
                    raise TimeoutError("the sink did not fall silent")
                self.condition.wait(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
