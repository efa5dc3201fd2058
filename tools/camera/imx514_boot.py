#!/usr/bin/env python3
"""Writes a host's IMX514 boot sequence and key for the Y6x boards'
provisioned front sensor: the blob is a 32-byte header of eight
little-endian u32 words (words 1, 2 and 3 the byte lengths of sections 1,
2 and 3, the others 0) and the three sections back to back, each a run of
3-byte entries (the register, big-endian, then the value): the
certificate stream (1453 writes into 0x1200-0x2FFF, then 0x1103 = 1,
0x1113 = 1), the patch stream (ending 0x1103 = 1, 0x1113 = 1, the pair the
part's key block is put before) and the second patch stream. The register
values are placeholders. The key is the 64-byte test key the board's
provisioned part expects.

    imx514_boot.py BLOB KEY [--announce-extra N]

--announce-extra N makes the header announce N section bytes more than
the blob holds (a blob the driver must refuse). Standard library only."""
import argparse
import struct

CERTIFICATE = [(0x1400 + i, (5 * i + 3) & 0xFF) for i in range(1453)] + [(0x1103, 1), (0x1113, 1)]
PATCH = [(0x2A00 + i, 0x5A) for i in range(6)] + [(0x1103, 1), (0x1113, 1)]
SECOND_PATCH = [(0x2B00, 1), (0x2B01, 0)]
KEY = bytes((0x90 + 3 * i) & 0xFF for i in range(64))


def section(entries):
    return b"".join(struct.pack(">HB", register, value) for register, value in entries)


def blob(extra):
    sections = [section(CERTIFICATE), section(PATCH), section(SECOND_PATCH)]
    lengths = [len(s) for s in sections]
    lengths[2] += extra
    header = struct.pack("<8I", 0, *lengths, 0, 0, 0, 0)
    return header + b"".join(sections)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("blob")
    parser.add_argument("key")
    parser.add_argument("--announce-extra", type=int, default=0)
    a = parser.parse_args()
    with open(a.blob, "wb") as f:
        f.write(blob(a.announce_extra))
    with open(a.key, "wb") as f:
        f.write(KEY)


if __name__ == "__main__":
    main()
