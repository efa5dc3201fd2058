"""What the authenticated-boot sensors' scripts share: a host boot blob
(a 32-byte header of eight little-endian u32 words, words 1, 2 and 3 the
byte lengths of sections 1, 2 and 3, the others 0, then the three sections
back to back, each a run of 3-byte entries: the register, big-endian, then
the value) and its key file, written from a chip's three streams and key.

Each chip's script passes its streams to main(); its command line is

    SCRIPT BLOB KEY [--announce-extra N]

where --announce-extra N makes the header announce N section bytes more
than the blob holds (a blob the driver must refuse). Standard library only."""
import argparse
import struct


def section(entries):
    return b"".join(struct.pack(">HB", register, value) for register, value in entries)


def blob(streams, extra):
    sections = [section(s) for s in streams]
    lengths = [len(s) for s in sections]
    lengths[2] += extra
    header = struct.pack("<8I", 0, *lengths, 0, 0, 0, 0)
    return header + b"".join(sections)


def main(doc, certificate, patch, second_patch, key):
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("blob")
    parser.add_argument("key")
    parser.add_argument("--announce-extra", type=int, default=0)
    a = parser.parse_args()
    with open(a.blob, "wb") as f:
        f.write(blob([certificate, patch, second_patch], a.announce_extra))
    with open(a.key, "wb") as f:
        f.write(key)
