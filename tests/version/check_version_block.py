"""Compiles Zamrel player's Windows resource script with the MinGW resource compiler and reads
the compiled resources back: the version block field by field, and the application icon.

usage: check_version_block.py WINDRES RC_FILE OUTPUT_RES
"""
import os
import struct
import subprocess
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16

EXPECTED_FIXED = {
    "signature": 0xFEEF04BD,
    "struc_version": 0x00010000,
    "file_version": (1, 0, 1, 2),
    "product_version": (1, 0, 1, 2),
    "flags_mask": 0x3F,
    "flags": 0x2B,  # debug 0x01, pre-release 0x02, private build 0x08, special build 0x20
    "os": 4,  # VOS__WINDOWS32
    "type": 2,
    "subtype": 0,
    "date": (0, 0),
}

EXPECTED_STRINGS = {
    "CompanyName": "Zamrel",
    "FileDescription": "",
    "FileVersion": "1.0.1.2",
    "InternalName": "",
    "LegalTrademarks": "",
    "OriginalFilename": "Zamrel player",
    "ProductName": "Zamrel player",
    "ProductVersion": "1.0.1.2",
    "Comments": "",
    "SpecialBuild": "",
    "PrivateBuild": "",
}

failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append(f"{what}: expected {expected!r}, got {actual!r}")


def align4(offset):
    return (offset + 3) & ~3


def read_id(data, offset):
    """A resource type or name in a .res header: an ordinal (0xFFFF, number) or a NUL-terminated UTF-16 string."""
    if struct.unpack_from("<H", data, offset)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    end = offset
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def read_res(data):
    """The resources of a .res file as a list of (type, name, language, bytes)."""
    resources = []
    offset = 0
    while offset < len(data):
        data_size, header_size = struct.unpack_from("<II", data, offset)
        rtype, pos = read_id(data, offset + 8)
        name, pos = read_id(data, pos)
        pos = align4(pos)
        _data_version, _memory_flags, language = struct.unpack_from("<IHH", data, pos)
        start = offset + header_size
        if data_size or rtype != 0:
            resources.append((rtype, name, language, data[start:start + data_size]))
        offset = align4(start + data_size)
    return resources


def read_node(block, offset):
    """One node of the version block: (key, value type, value bytes, children, end offset).
    Offsets are relative to the start of the block, which is DWORD-aligned in the resource."""
    length, value_length, value_type = struct.unpack_from("<HHH", block, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while struct.unpack_from("<H", block, key_end)[0] != 0:
        key_end += 2
    key = block[key_start:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    value_size = value_length * 2 if value_type == 1 else value_length  # text values count UTF-16 units
    value = block[value_start:min(value_start + value_size, end)]
    children = []
    child = align4(value_start + value_size)
    while child < end:
        node = read_node(block, child)
        children.append(node)
        child = align4(node[4])
    return key, value_type, value, children, end


def text(value):
    """A text value as a program reading the block sees it: up to the terminating NUL."""
    units = value.decode("utf-16-le")
    return units.split("\0", 1)[0]


def check_version(block):
    key, _vtype, fixed, children, end = read_node(block, 0)
    check("root key", key, "VS_VERSION_INFO")
    check("root length", end, len(block))
    check("fixed file info size", len(fixed), 52)
    (signature, struc_version, file_ms, file_ls, product_ms, product_ls, flags_mask, flags,
     file_os, file_type, subtype, date_ms, date_ls) = struct.unpack("<13I", fixed)
    fields = {
        "signature": signature,
        "struc_version": struc_version,
        "file_version": (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
        "product_version": (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF),
        "flags_mask": flags_mask,
        "flags": flags,
        "os": file_os,
        "type": file_type,
        "subtype": subtype,
        "date": (date_ms, date_ls),
    }
    for name, expected in EXPECTED_FIXED.items():
        check(f"fixed {name}", fields[name], expected)

    check("blocks", [child[0] for child in children], ["StringFileInfo", "VarFileInfo"])
    by_key = {child[0]: child for child in children}

    tables = by_key.get("StringFileInfo", (None, None, None, [], None))[3]
    check("string tables", [table[0] for table in tables], ["041B04E2"])
    for table in tables:
        keys = [string[0] for string in table[3]]
        check("string keys", sorted(keys), sorted(EXPECTED_STRINGS))
        check("duplicate string keys", len(keys), len(set(keys)))
        for string in table[3]:
            check(f"value type of {string[0]}", string[1], 1)
            check(f"string {string[0]}", text(string[2]), EXPECTED_STRINGS.get(string[0], "<not expected>"))

    variables = by_key.get("VarFileInfo", (None, None, None, [], None))[3]
    check("variables", [var[0] for var in variables], ["Translation"])
    for var in variables:
        pairs = [struct.unpack_from("<HH", var[2], i) for i in range(0, len(var[2]), 4)]
        check("translation", pairs, [(0x041B, 1250)])


def check_icon(resources):
    groups = [r for r in resources if r[0] == RT_GROUP_ICON]
    check("icon groups", [g[1] for g in groups], ["MAINICON"])
    icons = {r[1]: r[3] for r in resources if r[0] == RT_ICON}
    check("icon images", len(icons), 1)
    if not groups:
        return
    group = groups[0][3]
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    check("icon group header", (reserved, kind, count), (0, 1, 1))
    width, height, colours, _reserved, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
    check("icon directory size", (width, height), (32, 32))
    check("icon directory colours", colours, 16)
    check("icon directory planes and bits", (planes, bits), (1, 4))
    image = icons.get(icon_id, b"")
    check("icon image size", len(image), size)
    if len(image) < 40:
        failures.append(f"icon image {icon_id} missing")
        return
    header_size, bmp_width, bmp_height, bmp_planes, bmp_bits, compression = struct.unpack_from("<IiiHHI", image, 0)
    colours_used = struct.unpack_from("<I", image, 32)[0]
    check("bitmap header", (header_size, bmp_width, bmp_height, bmp_planes, bmp_bits, compression),
          (40, 32, 64, 1, 4, 0))  # height counts the colour image and its transparency mask
    check("bitmap palette entries", colours_used or 16, 16)
    # header, 16-colour palette, 32 rows of 4-bit pixels, 32 rows of the 1-bit mask
    check("bitmap bytes", len(image), 40 + 16 * 4 + 32 * 16 + 32 * 4)


def main():
    windres, rc_file, output = sys.argv[1:4]
    if not os.access(windres, os.X_OK):
        sys.exit(f"resource compiler {windres!r} not found (Debian package binutils-mingw-w64-x86-64)")
    subprocess.run([windres, "--preprocessor=cpp", "--include-dir", os.path.dirname(rc_file),
                    "--input", rc_file, "--output-format", "res", "--output", output], check=True)
    with open(output, "rb") as f:
        resources = read_res(f.read())

    versions = [r for r in resources if r[0] == RT_VERSION]
    check("version blocks", [v[1] for v in versions], [1])
    if versions:
        check_version(versions[0][3])
    check_icon(resources)

    for failure in failures:
        print("FAIL", failure)
    if failures:
        sys.exit(1)
    print("version block and icon as expected")


main()
