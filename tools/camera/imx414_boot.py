#!/usr/bin/env python3
"""Writes a host's IMX414 boot sequence and key, as the host driver keeps
them (the blob's layout is boot_blob.py's): the certificate stream, the
patch stream (ending 0x1103 = 1, 0x1113 = 1, as a provisioned part's key
block is put before them) and the second patch stream. The register
values are placeholders. The key is 64 bytes.

    imx414_boot.py BLOB KEY [--announce-extra N]

--announce-extra N makes the header announce N section bytes more than
the blob holds (a blob the driver must refuse). Standard library only."""
from boot_blob import main

CERTIFICATE = [(0x1400 + i, i & 0xFF) for i in range(8)]
PATCH = [(0x1500 + i, 0x5A) for i in range(6)] + [(0x1103, 1), (0x1113, 1)]
SECOND_PATCH = [(0x1600, 1), (0x1601, 0)]
KEY = bytes((0x40 + i) & 0xFF for i in range(64))

if __name__ == "__main__":
    main(__doc__, CERTIFICATE, PATCH, SECOND_PATCH, KEY)
