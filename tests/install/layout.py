"""What an installation of the player consists of, wherever its prefix is."""

import os
import struct

APP_ID = "example.zamrel.player"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def installed_files(prefix):
    """The files that installing under prefix puts there, as paths relative to the root."""
    prefix = prefix.strip("/")
    share = os.path.join(prefix, "share")
    files = {
        os.path.join(prefix, "bin", "zamrel-player"),
        os.path.join(prefix, "libexec", "zamrel-player", "zamrel-media-helper"),
        os.path.join(prefix, "libexec", "zamrel-player", "zamrel-prepare-registry"),
        os.path.join(prefix, "libexec", "zamrel-player", "zamrel-sound-output.so"),
        os.path.join(share, "applications", APP_ID + ".desktop"),
        os.path.join(share, "metainfo", APP_ID + ".metainfo.xml"),
        os.path.join(share, "icons", "hicolor", "scalable", "apps", "zamrel-player.svg"),
        os.path.join(share, "man", "man1", "zamrel-player.1.gz"),
    }
    files.update(os.path.join(share, "icons", "hicolor", f"{n}x{n}", "apps", "zamrel-player.png") for n in ICON_SIZES)
    return files


def files_under(root):
    """Every file below root, as paths relative to it."""
    found = set()
    for folder, _, names in os.walk(root):
        found.update(os.path.relpath(os.path.join(folder, name), root) for name in names)
    return found


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    """The [Desktop Entry] group of a launcher entry as a dict, keys in their own case."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            if group == "[Desktop Entry]":
                key, _, value = line.partition("=")
                entry[key] = value
    return entry
