#!/usr/bin/python3
"""Writes an IMX303 module NVM image (4096 bytes): the project code at
byte 1 (0x0D UT, 0x0E NV), the project version at 2 and the camera build
at 4, then raw big-endian fields given as OFFSET=VALUE[/BYTES] (two bytes
when BYTES is left out; values may be negative, stored as two's
complement).

    imx303_nvm.py OUT [--project P] [--version V] [--build B] [FIELD]..."""
import argparse

IMAGE_BYTES = 4096


def number(text):
    return int(text, 0)


def field(text):
    at, _, value = text.partition('=')
    value, _, size = value.partition('/')
    size = number(size) if size else 2
    at, value = number(at), number(value)
    if size not in (1, 2, 4) or not 0 <= at <= IMAGE_BYTES - size:
        raise argparse.ArgumentTypeError("%s: a field of 1, 2 or 4 bytes inside the image" % text)
    if not -(1 << (8 * size - 1)) <= value < (1 << (8 * size)):
        raise argparse.ArgumentTypeError("%s: the value does not fit %d bytes" % (text, size))
    return at, (value % (1 << (8 * size))).to_bytes(size, 'big')


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('out')
    p.add_argument('--project', type=number, default=0x0D)
    p.add_argument('--version', type=number, default=0x01)
    p.add_argument('--build', type=number, default=0x40)
    p.add_argument('fields', nargs='*', type=field)
    a = p.parse_intermixed_args()
    image = bytearray(IMAGE_BYTES)
    image[1], image[2], image[4] = a.project & 0xFF, a.version & 0xFF, a.build & 0xFF
    for at, raw in a.fields:
        image[at:at + len(raw)] = raw
    with open(a.out, 'wb') as f:
        f.write(image)


if __name__ == '__main__':
    main()
