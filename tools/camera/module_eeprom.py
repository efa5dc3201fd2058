#!/usr/bin/python3
"""Writes a camera module's storage-chip image: up to four banks of the
serial-number, colour, lens-shading and defect-pixel sections of one
format, each section with its trailer (CRC-32/BZIP2 and the framework's
single-error-correcting code), and the faults the firmware must meet: a
flipped data bit, an erased (all 0xFF) bank, an all-zero bank.

The correcting code: positions from 1 run over check bits (the powers of
two) and data bits interleaved, the data bits in order from bit 0 of byte
0; the check value holds the XOR of the positions of the set data bits
(7 bits for the one-byte code, 15 for the two-byte one) and, in its top
bit, the parity that makes data and check bits even together."""
import argparse
import sys

import crcmod.predefined

CRC32 = crcmod.predefined.mkCrcFun('crc-32-bzip2')
ALPHABET = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ"

# format: (stride, {section: (offset, length)})
LAYOUTS = {
    1: (1024, {'serial': (0, 30), 'colour': (31, 18), 'lsc': (49, 477), 'dpc': (558, 465)}),
    2: (1024, {'serial': (0, 30), 'colour': (31, 18), 'lsc': (49, 477), 'dpc': (558, 465)}),
    3: (1024, {'serial': (0, 30), 'colour': (31, 18), 'lsc': (49, 477), 'dpc': (558, 465)}),
    4: (1024, {'serial': (0, 30), 'colour': (31, 18), 'lsc': (49, 477), 'dpc': (654, 369)}),
    15: (1024, {'serial': (0, 30), 'colour': (31, 18)}),
    7: (30, {'serial': (0, 30)}),
}
PROTECTION = {'serial': 1, 'colour': 1, 'lsc': 2, 'dpc': 2}


def ecc(data, position_bits):
    syndrome, ones, pos, placed = 0, 0, 1, 0
    bits = len(data) * 8
    while placed < bits:
        if pos & (pos - 1):
            if (data[placed // 8] >> (placed % 8)) & 1:
                syndrome ^= pos
                ones += 1
            placed += 1
        pos += 1
    syndrome &= (1 << position_bits) - 1
    parity = (ones + bin(syndrome).count('1')) & 1
    return syndrome | (parity << position_bits)


def seal(body, protection):
    """The section with its trailer; `body` is the section without it."""
    body = bytearray(body)
    if protection == 1:
        body.append(CRC32(bytes(body)) & 0xFF)
        body.append(ecc(body, 7))
    else:
        body += CRC32(bytes(body)).to_bytes(4, 'little')
        body += ecc(body, 15).to_bytes(2, 'little')
    return bytes(body)


def serial_bytes(text):
    if len(text) != 18 or any(c not in ALPHABET for c in text):
        raise ValueError("the serial is 18 symbols of " + ALPHABET)
    n = sum(ALPHABET.index(c) * 34 ** i for i, c in enumerate(text))
    if n >= 1 << 88 or text[17] == '0':
        raise ValueError("the serial must fill 18 symbols within 11 bytes (last symbol 1 or 2)")
    return n.to_bytes(11, 'little')


def serial_section(fmt, args):
    b = bytearray(28)
    b[0] = fmt
    b[1], b[2] = args.config1, args.config2
    b[3], b[4], b[6], b[7] = 0x30, 0x40, 0x60, 0x70
    if fmt == 1:
        b[16] = 0x5A
        b[18], b[19], b[20] = args.year - 2010, args.week, args.day
        b[21:24] = args.module_id.to_bytes(3, 'little')
    elif fmt != 7:
        b[11] = 0x5A
        b[13:24] = serial_bytes(args.serial)
    if fmt != 7:
        b[26:28] = (0x1234).to_bytes(2, 'little')
    return seal(b, 1)


def colour_section(args):
    b = bytearray(16)
    b[0] = args.mode
    for i, v in enumerate((args.rg_a, args.bg_a, args.rg_d50, args.bg_d50, args.led)):
        b[1 + 2 * i:3 + 2 * i] = v.to_bytes(2, 'little')
    return seal(b, 1)


def lsc_section():
    b = bytearray(471)
    b[0] = 0x01
    for plane, at in enumerate((3, 120, 237, 354)):
        for i in range(117):
            b[at + i] = (64 + plane * 16 + i) & 0xFF
    return seal(b, 2)


def dpc_section(length, fmt, count):
    b = bytearray(length - 6)
    b[0] = 0x21 if fmt == 4 else 0x11
    b[1:3] = count.to_bytes(2, 'little')
    for i in range(min(count, (length - 9) // 4)):
        b[3 + 4 * i:7 + 4 * i] = (0x00100010 + i * 0x00010001).to_bytes(4, 'little')
    return seal(b, 2)


def image(args):
    stride, places = LAYOUTS[args.format]
    sections = {'serial': serial_section(args.format, args)}
    if 'colour' in places:
        sections['colour'] = colour_section(args)
    if 'lsc' in places:
        sections['lsc'] = lsc_section()
    if 'dpc' in places:
        sections['dpc'] = dpc_section(places['dpc'][1], args.format, args.defects)
    out = bytearray()
    for bank in range(args.banks):
        b = bytearray(b'\xff' * stride)
        for name, (at, length) in places.items():
            b[at:at + length] = sections[name]
        out += b
    for spec in args.flip:
        bank, name, bit = spec.split(':')
        bank, bit = int(bank), int(bit)
        at, length = places[name]
        trailer = 2 if PROTECTION[name] == 1 else 6
        if not 0 <= bit < (length - trailer) * 8:
            raise ValueError("flip bit %d outside the %s section's data" % (bit, name))
        out[bank * stride + at + bit // 8] ^= 1 << (bit % 8)
    for bank in args.erase:
        out[bank * stride:(bank + 1) * stride] = b'\xff' * stride
    for bank in args.zero:
        out[bank * stride:(bank + 1) * stride] = bytes(stride)
    return bytes(out)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('output')
    p.add_argument('--format', type=int, default=2, choices=sorted(LAYOUTS))
    p.add_argument('--banks', type=int, default=4, choices=range(1, 5))
    p.add_argument('--serial', default='F5K3B2M1Q7H4TA2C91')
    p.add_argument('--module-id', type=lambda s: int(s, 0), default=0x123456)
    p.add_argument('--year', type=int, default=2016)
    p.add_argument('--week', type=int, default=23)
    p.add_argument('--day', type=int, default=4)
    p.add_argument('--config1', type=lambda s: int(s, 0), default=0x11)
    p.add_argument('--config2', type=lambda s: int(s, 0), default=0x22)
    p.add_argument('--mode', type=int, default=0)
    p.add_argument('--rg-a', type=int, default=300)
    p.add_argument('--bg-a', type=int, default=200)
    p.add_argument('--rg-d50', type=int, default=250)
    p.add_argument('--bg-d50', type=int, default=260)
    p.add_argument('--led', type=int, default=1024)
    p.add_argument('--defects', type=int, default=3)
    p.add_argument('--flip', action='append', default=[], metavar='BANK:SECTION:BIT',
                   help='flip that data bit of the section (serial, colour, lsc, dpc) in that bank')
    p.add_argument('--erase', action='append', type=int, default=[], metavar='BANK', help='the bank all 0xFF')
    p.add_argument('--zero', action='append', type=int, default=[], metavar='BANK', help='the bank all zero')
    args = p.parse_args()
    try:
        data = image(args)
    except (ValueError, KeyError, IndexError) as e:
        sys.exit("module_eeprom.py: %s" % e)
    with open(args.output, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
