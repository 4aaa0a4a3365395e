"""Clips whose every picture shows its own number, and when each picture reached the screen.

A picture is cut into vertical stripes, two for each bit of its number: the bit, then its complement
(white for 1, black for 0), so that a reading whose pairs do not differ (a black window, a picture half
drawn, a window covered by another) is known to be wrong and dropped. Whole stripes survive the codecs'
rounding and the colour conversions; the window is read along one row across its middle. The sound is
silent but for a short tone at the start of every second from the first on, the marks that the pictures'
due times are taken from.
"""

import array
import statistics
import subprocess

import gi
from Xlib import X

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

BITS = 9  # numbers up to 511: 20 s at 25 pictures a second
STRIPES = 2 * BITS
SIZE = (320, 240)
RATE = 25
SECONDS = 10
SAMPLE_RATE = 44100
TONE_SECONDS = 0.1
THRESHOLD = 1000  # the sound watcher's: out of 32767
# How far a heard tone may be from its place among the others: the sink's clock drifts from the
# machine's by about a thousandth, and a stray sound is rarely this close to a whole second.
MATCH_SECONDS = 0.025

# The codecs of each type, as scripts/make-test-media writes them.
CODECS = {
    "wmv": ["-c:v", "wmv2", "-b:v", "1M", "-c:a", "wmav2", "-b:a", "64k", "-f", "asf"],
    "avi": ["-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame", "-b:a", "96k", "-f", "avi"],
    "mpeg": ["-c:v", "mpeg1video", "-q:v", "3", "-c:a", "mp2", "-b:a", "128k", "-f", "mpeg"],
}


def picture_source(size=SIZE, rate=RATE, seconds=SECONDS):
    """lavfi's pictures: the stripe under x shows bit (stripe / 2) of the picture's number N, inverted
    in every second stripe."""
    stripe = f"floor(X*{STRIPES}/W)"
    bit = f"mod(floor(N/pow(2,floor({stripe}/2))),2)"
    luma = f"16+219*abs({bit}-mod({stripe},2))"
    return (f"color=c=black:size={size[0]}x{size[1]}:rate={rate}:duration={seconds},format=yuv420p,"
            f"geq=lum='{luma}':cb=128:cr=128")


def sound_source(seconds=SECONDS):
    """A 1 kHz tone for the first TONE_SECONDS of every second but the first, at the test tones' level."""
    gate = f"gte(t\\,1)*lt(mod(t\\,1)\\,{TONE_SECONDS})"
    return f"aevalsrc='0.125*sin(2*PI*1000*t)*{gate}':s={SAMPLE_RATE}:d={seconds}"


def make_clip(ffmpeg, path, kind):
    subprocess.run(ffmpeg + ["-f", "lavfi", "-i", picture_source(), "-f", "lavfi", "-i", sound_source()]
                   + CODECS[kind] + ["-map_metadata", "-1", path], check=True)


def clip_times(path):
    """The clip as GStreamer's decoders time it: the timestamp of each picture, and of each tone's first
    audible sample (s). The player shows and plays by these timestamps, so they say when each picture is
    due against the sound, whatever a muxer or a codec did to them (the asf muxer starts the pictures
    46 ms after the sound; an mp3 decoder's delay moves the tones)."""
    Gst.init(None)
    pipeline = Gst.parse_launch(
        "filesrc name=file ! decodebin name=d "
        "d. ! queue ! video/x-raw ! appsink name=video emit-signals=true sync=false "
        "d. ! queue ! audioconvert ! audioresample ! "
        f"audio/x-raw,format=S16LE,channels=1,rate={SAMPLE_RATE} ! appsink name=audio emit-signals=true sync=false")
    pipeline.get_by_name("file").set_property("location", path)
    pictures, onsets, last_loud = [], [], [None]

    def picture(sink):
        pictures.append(sink.emit("pull-sample").get_buffer().pts / Gst.SECOND)
        return Gst.FlowReturn.OK

    def sound(sink):
        buffer = sink.emit("pull-sample").get_buffer()
        samples = array.array("h")
        samples.frombytes(buffer.extract_dup(0, buffer.get_size()))
        for index, sample in enumerate(samples):
            if abs(sample) >= THRESHOLD:
                when = buffer.pts / Gst.SECOND + index / SAMPLE_RATE
                if last_loud[0] is None or when - last_loud[0] > 0.3:
                    onsets.append(when)
                last_loud[0] = when
        return Gst.FlowReturn.OK

    pipeline.get_by_name("video").connect("new-sample", picture)
    pipeline.get_by_name("audio").connect("new-sample", sound)
    pipeline.set_state(Gst.State.PLAYING)
    message = pipeline.get_bus().timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message is None or message.type != Gst.MessageType.EOS:
        raise RuntimeError(f"GStreamer could not decode {path}")
    return sorted(pictures), onsets


def read_window(xwindow):
    """The number of the picture that the window shows, read along its middle row, or None."""
    geometry = xwindow.get_geometry()
    image = xwindow.get_image(0, geometry.height // 2, geometry.width, 1, X.ZPixmap, 0xFFFFFFFF)
    return read_number(image.data)


def read_number(row):
    """The picture's number from one row of the window (32-bit pixels, BGRX), or None."""
    width = len(row) // 4
    bits = []
    for stripe in range(STRIPES):
        x = int((stripe + 0.5) * width / STRIPES)
        bits.append(sum(row[4 * x:4 * x + 3]) > 3 * 128)
    if any(bits[2 * i] == bits[2 * i + 1] for i in range(BITS)):
        return None
    return sum(1 << i for i in range(BITS) if bits[2 * i])


def first_shown(readings, count):
    """The first time each picture number was seen on the screen."""
    shown = {}
    for when, number in sorted(readings, key=lambda reading: reading[0]):
        if number is not None and number < count and number not in shown:
            shown[number] = when
    return shown


def match_tones(heard, clip_onsets):
    """Pairs of (heard time, clip time) for the tones: the heard sounds laid on the clip's tones the way
    that matches most of them, so that a tone the recorder missed or a stray sound (a click as the
    output starts) shifts nothing."""
    best = []
    for anchor in heard:
        for onset in clip_onsets:
            zero = anchor - onset
            pairs = []
            for when in heard:
                nearest = min(clip_onsets, key=lambda o: abs(when - zero - o))
                if abs(when - zero - nearest) < MATCH_SECONDS:
                    pairs.append((when, nearest))
            if len(pairs) > len(best):
                best = pairs
    return best


def due_times(pairs, picture_times):
    """The moment each picture is due: its time on the clip's clock after the latest tone before it (the
    first tone for those before it) as heard, so that the drift between the sound's clock and the
    machine's builds up over a second at most."""
    due = {}
    for number, at in enumerate(picture_times):
        earlier = [p for p in pairs if p[1] <= at]
        heard, onset = earlier[-1] if earlier else pairs[0]
        due[number] = heard + at - onset
    return due


def timing(readings, heard, clip):
    """Lateness of each picture shown once the sound began (ms, the first picture is on the screen
    from the open on and has none), the pictures never shown, and the lateness of the pictures that
    a tone starts with."""
    picture_times, clip_onsets = clip
    count = len(picture_times)
    pairs = match_tones(heard, clip_onsets)
    if not pairs:
        raise RuntimeError("no tone of the clip was heard")
    shown = first_shown(readings, count)
    due = due_times(pairs, picture_times)
    lateness = [(shown[n] - due[n]) * 1000 for n in range(1, count) if n in shown]
    # The picture due nearest to each tone.
    toned = {min(range(count), key=lambda n: abs(picture_times[n] - onset)) for _, onset in pairs}
    offsets = [(shown[n] - due[n]) * 1000 for n in sorted(toned) if n in shown]
    return lateness, count - len(shown), offsets


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def summary(lateness):
    return statistics.median(lateness), percentile(lateness, 0.95)
