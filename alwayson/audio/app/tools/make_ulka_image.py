#!/usr/bin/python3
"""Writes the built-in DSP image placeholder (40384 bytes, "fwsg" format).

The DSP's own code is not part of this firmware: the placeholder has the
shape a real image has, so loading, checking and reading it back are
exercised. Segment 0 holds register pairs, the identity record ("uuid") at
0x20 and its tag list; memory segments follow; the last segment holds the
register pairs applied after loading; then the directory and the trailer.

usage: make_ulka_image.py OUT.cpp [OUT.bin]
"""
import struct
import sys

SIZE = 40384
PRE_PAIRS = [(0xF00010, 0x1), (0xF00014, 0x100), (0x080008, 0x0), (0x180008, 0x0)]
POST_PAIRS = [(0xF00018, 0x3), (0x08000C, 0x0), (0x18000C, 0x0), (0xF00010, 0x5)]
# (load address, size, memory size): code and data of cores 0 and 1.
MEMORY = [(0x000000, 0x4000, 0x4000), (0x040000, 0x3000, 0x3000), (0x100000, 0x2000, 0x2000)]
IDENTITY = bytes(range(0xA0, 0xB0))


def pattern(seed, n):
    out = bytearray(n)
    x = seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


def segment0():
    seg = bytearray(0x80)
    for i, (reg, value) in enumerate(PRE_PAIRS):
        struct.pack_into("<II", seg, 8 * i, reg, value)
    tags = b"LRSD" + struct.pack("<I", 1) + b"\x01\x00\x00\x00"
    struct.pack_into("<4sIII16sII", seg, 0x20, b"uuid", 4, 0, 0, IDENTITY, 0x48, len(tags))
    seg[0x48:0x48 + len(tags)] = tags
    return bytes(seg)


def image():
    post = b"".join(struct.pack("<II", r, v) for r, v in POST_PAIRS)
    n = len(MEMORY) + 3
    fixed = 0x80 + sum(m[1] for m in MEMORY) + len(post) + 32 * n + 32
    last = SIZE - fixed  # the last memory segment fills the image
    memory = MEMORY + [(0x140000, last, 0x1000)]
    body = bytearray(segment0())
    entries = [(0, 0, 0x80, 0x80)]
    for i, (address, size, memsize) in enumerate(memory):
        entries.append((address, len(body), size, memsize))
        body += pattern(i + 1, size)
    entries.append((0, len(body), len(post), len(post)))
    body += post
    directory = len(body)
    for address, offset, size, memsize in entries:
        body += struct.pack("<QIIIIQ", address, offset, size, memsize, 0, 0)
    body += struct.pack("<4sIII16s", b"fwsg", 1, directory, n, bytes(16))
    assert len(body) == SIZE, len(body)
    return bytes(body)


def main():
    data = image()
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    with open(sys.argv[1], "w") as f:
        f.write("// Written by make_ulka_image.py: the built-in DSP image placeholder.\n")
        f.write("#include <stddef.h>\n#include <stdint.h>\n\n")
        f.write("extern const uint8_t k9xxaon_default_firmware[%d];\n" % SIZE)
        f.write("extern const size_t k9xxaon_default_firmware_szBytes;\n")
        f.write("alignas(4) const uint8_t k9xxaon_default_firmware[%d] = {\n" % SIZE)
        f.write("\n".join(rows))
        f.write("\n};\nconst size_t k9xxaon_default_firmware_szBytes = %d;\n" % SIZE)
    if len(sys.argv) > 2:
        with open(sys.argv[2], "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
