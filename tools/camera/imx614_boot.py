#!/usr/bin/env python3
"""Writes a host's IMX614 boot sequence and key for K9x's provisioned front
sensor (the blob's layout is boot_blob.py's): the certificate stream (16
writes from 0x1200, 1046 from 0x2000 and 392 from 0x2424, then 0x1103 = 1,
0x1113 = 1), the patch stream (ending 0x1103 = 1, 0x1113 = 1, the pair the
part's key block is put before) and the second patch stream. The register
values are placeholders. The key is the 64-byte test key the board's
provisioned part expects.

    imx614_boot.py BLOB KEY [--announce-extra N]

--announce-extra N makes the header announce N section bytes more than
the blob holds (a blob the driver must refuse). Standard library only."""
from boot_blob import main

RUNS = [(0x1200, 16), (0x2000, 1046), (0x2424, 392)]
CERTIFICATE = [(first + i, (7 * (first + i) + 1) & 0xFF) for first, n in RUNS for i in range(n)] + [(0x1103, 1), (0x1113, 1)]
PATCH = [(0x2600 + i, 0x6A) for i in range(6)] + [(0x1103, 1), (0x1113, 1)]
SECOND_PATCH = [(0x2700, 1), (0x2701, 0)]
KEY = bytes((0x40 + 7 * i) & 0xFF for i in range(64))

if __name__ == "__main__":
    main(__doc__, CERTIFICATE, PATCH, SECOND_PATCH, KEY)
