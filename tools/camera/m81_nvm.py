#!/usr/bin/python3
"""Writes an M81 module's NVM image (the version-1 layout of the tele
module, revision 0x14, or the wide one, 0xF3): the build information at
the start, the tele module's extrinsic value at 1056 and the distortion
area at 1440, each value in the module's big-endian fixed-point formats.

Formats (sign bit 7 of byte 0: 1 positive, on the integer part only; the
stored fraction is one more than the value's): A 7-bit integer and 24-bit
fraction, B and C bit 6 as the integer with 30 and 14 fraction bits, G
a 15-bit integer and 16-bit fraction, H a signed byte and 1/256ths, S and
T two's-complement integers in the top 2 and 4 bits with 14 and 12
fraction bits (S divided by 256), the fraction not offset."""
import argparse
import math

FIELDS = {  # format: (bytes, integer bits' shift and width, fraction bits)
    'A': (4, 24, 7, 24),
    'B': (4, 30, 1, 30),
    'C': (2, 14, 1, 14),
    'G': (4, 16, 15, 16),
}


def fixed(fmt, value):
    """The bytes of `value` in format A, B, C or G: integer part with the
    sign bit, the rest as the fraction plus one."""
    n, shift, width, frac_bits = FIELDS[fmt]
    negative = value < 0
    integer = math.floor(abs(value)) if not negative else math.ceil(-value)
    # The integer carries the sign; the fraction is added: value = ±i + f.
    rest = value - (-integer if negative else integer)
    if negative and rest < 0:
        integer, rest = integer + 1, value + integer + 1
    frac = round(rest * (1 << frac_bits)) + 1
    if not 0 <= integer < (1 << width) or not 0 < frac < (1 << frac_bits):
        raise ValueError("%r does not fit format %s" % (value, fmt))
    word = (0 if negative else 1 << (8 * n - 1)) | integer << shift | frac
    return word.to_bytes(n, 'big')


def fixed_h(value):
    integer = math.floor(value)
    return bytes([integer & 0xFF, round((value - integer) * 256)])


def fixed_t(value):
    integer = math.floor(value)
    return ((integer & 0xF) << 12 | round((value - integer) * 4096)).to_bytes(2, 'big')


def fixed_s(value):
    v = value * 256
    integer = math.floor(v)
    return ((integer & 3) << 14 | round((v - integer) * 16384)).to_bytes(2, 'big')


def image(args):
    wide = args.module == 'wide'
    base = 4.0 if wide else 6.6
    b = bytearray(2048)
    b[0] = 0xF3 if wide else 0x14
    b[1], b[2], b[3], b[4], b[5], b[6] = args.project, 0x02, 0x28, 0x50, 0x07, 0x5A
    b[8], b[9], b[10], b[11] = 0x43, 0xA0, 0x60, 0x05
    b[19:30] = bytes(range(1, 12))
    if not wide:
        b[1056:1060] = fixed('A', args.trans_x)
    d = 1440
    b[d + 8:d + 12] = fixed('B', args.efl - base)
    b[d + 12:d + 14] = fixed('C', args.radius)
    # Chosen values the dump labels: dis_oc_x, the base inverse term of
    # order 4 (its group's second value) and the base approximation's
    # term of order 16 (its group's last).
    b[d + 18:d + 20] = fixed('C', 0.125)
    b[d + 22 + 4:d + 22 + 8] = fixed('A', 0.25)
    b[d + 422 + 32:d + 422 + 36] = fixed('A', -1.5)
    for i in range(5):
        b[d + 150 + 4 * i:d + 152 + 4 * i] = fixed('C', 0.5)
        for k in range(5):
            at = d + 170 + 20 * i + 4 * k
            b[at:at + 4] = fixed('B', args.efl + 0.01 * (k - 2) - base)
        b[d + 320 + 4 * i:d + 324 + 4 * i] = fixed('G', 100.0 + 10 * i)
        b[d + 340 + 2 * i:d + 342 + 2 * i] = fixed_h(args.temp + i)
    b[d + 494:d + 496] = fixed_s(args.aps_m)
    b[d + 496:d + 498] = fixed_t(args.aps_b)
    return bytes(b)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('output')
    p.add_argument('--module', choices=('tele', 'wide'), default='tele')
    p.add_argument('--project', type=lambda s: int(s, 0), default=0x33)
    p.add_argument('--efl', type=float, default=6.75)
    p.add_argument('--radius', type=float, default=0.75)
    p.add_argument('--trans-x', type=float, default=-10.25)
    p.add_argument('--temp', type=float, default=30.5)
    p.add_argument('--aps-m', type=float, default=-0.00390625)
    p.add_argument('--aps-b', type=float, default=-2.5)
    args = p.parse_args()
    with open(args.output, 'wb') as f:
        f.write(image(args))


if __name__ == '__main__':
    main()
