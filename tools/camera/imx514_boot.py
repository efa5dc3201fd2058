#!/usr/bin/env python3
"""Writes a host's IMX514 boot sequence and key for the Y6x boards'
provisioned front sensor (the blob's layout is boot_blob.py's): the
certificate stream (1453 writes into 0x1200-0x2FFF, then 0x1103 = 1,
0x1113 = 1), the patch stream (ending 0x1103 = 1, 0x1113 = 1, the pair the
part's key block is put before) and the second patch stream. The register
values are placeholders. The key is the 64-byte test key the board's
provisioned part expects.

    imx514_boot.py BLOB KEY [--announce-extra N]

--announce-extra N makes the header announce N section bytes more than
the blob holds (a blob the driver must refuse). Standard library only."""
from boot_blob import main

CERTIFICATE = [(0x1400 + i, (5 * i + 3) & 0xFF) for i in range(1453)] + [(0x1103, 1), (0x1113, 1)]
PATCH = [(0x2A00 + i, 0x5A) for i in range(6)] + [(0x1103, 1), (0x1113, 1)]
SECOND_PATCH = [(0x2B00, 1), (0x2B01, 0)]
KEY = bytes((0x90 + 3 * i) & 0xFF for i in range(64))

if __name__ == "__main__":
    main(__doc__, CERTIFICATE, PATCH, SECOND_PATCH, KEY)
