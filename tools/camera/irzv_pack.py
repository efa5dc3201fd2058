#!/usr/bin/python3
"""Makes a structured-light reference data file: a picture (raw 16-bit
samples, or a synthetic dot pattern) in an "IrZv" container holding one
LZ4 block (from the lz4 tool's frame, or literal-only when the tool is
absent or stored the block raw), optionally behind a 512-byte "RefFrame"
wrapper, then the 20-byte trailer {u32 index, u32 slot, f64 temperature,
u32 extra} that places it in the firmware's reference table.

  irzv_pack.py OUT [--picture RAW] [--width W --height H] [--index I]
               [--slot S] [--temperature T] [--extra E] [--wrap] [--raw]
               [--corrupt]
"""
import argparse
import shutil
import struct
import subprocess
import sys
import tempfile

FRAME_MAGIC = 0x184D2204


def literal_block(data):
    """One LZ4 sequence of literals only: a valid block of any data."""
    n = len(data)
    out = bytearray([0xF0 if n >= 15 else n << 4])
    if n >= 15:
        rest = n - 15
        while rest >= 255:
            out.append(255)
            rest -= 255
        out.append(rest)
    return bytes(out) + data


def tool_block(data):
    """The block of the lz4 tool's frame, or None when it stored it raw."""
    if not shutil.which('lz4'):
        return None
    with tempfile.NamedTemporaryFile() as src, tempfile.NamedTemporaryFile() as dst:
        src.write(data)
        src.flush()
        subprocess.run(['lz4', '-q', '-f', '-B7', '--no-frame-crc', '-BD', src.name, dst.name], check=True)
        frame = open(dst.name, 'rb').read()
    magic, flg, _bd = struct.unpack_from('<IBB', frame, 0)
    if magic != FRAME_MAGIC:
        return None
    at = 6 + (8 if flg & 0x08 else 0) + (4 if flg & 0x01 else 0) + 1
    size, = struct.unpack_from('<I', frame, at)
    if size & 0x80000000:
        return None
    block = frame[at + 4:at + 4 + size]
    end, = struct.unpack_from('<I', frame, at + 4 + size)
    return block if end == 0 else None  # one block, then the end mark


def dot_pattern(w, h):
    """A sparse grid of 3x3 dots on a dark floor, 16-bit samples."""
    px = bytearray(w * h * 2)
    for y in range(2, h - 2, 8):
        for x in range(2 + (y // 8 % 2) * 4, w - 2, 8):
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    struct.pack_into('<H', px, ((y + dy) * w + x + dx) * 2, 900 if dx == dy == 0 else 500)
    return bytes(px)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--picture')
    ap.add_argument('--width', type=int, default=128)
    ap.add_argument('--height', type=int, default=96)
    ap.add_argument('--index', type=int, default=0)
    ap.add_argument('--slot', type=int, default=1)
    ap.add_argument('--temperature', type=float, default=25.0)
    ap.add_argument('--extra', type=int, default=0)
    ap.add_argument('--wrap', action='store_true')
    ap.add_argument('--raw', action='store_true', help='no container: the picture as it is')
    ap.add_argument('--corrupt', action='store_true', help='a block the decoder refuses')
    a = ap.parse_args()
    picture = open(a.picture, 'rb').read() if a.picture else dot_pattern(a.width, a.height)
    if a.raw:
        body = picture
    else:
        block = tool_block(picture) or literal_block(picture)
        if a.corrupt:
            block = b'\xff' * len(block)
        body = struct.pack('<4sIII', b'IrZv', 1, len(picture), len(block)) + bytes(48) + block
    if a.wrap:
        body = b'RefFrame' + bytes(8) + bytes(496) + body
    trailer = struct.pack('<IIdI', a.index, a.slot, a.temperature, a.extra)
    with open(a.out, 'wb') as f:
        f.write(body + trailer)


if __name__ == '__main__':
    sys.exit(main())
