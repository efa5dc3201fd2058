#!/usr/bin/env python3
"""The canned output of a pair run (build/bin/zizazoz --pair-with
build/bin/neuvar --peer-arg --canned-output --peer-arg FILE): the bytes the
neural-engine model writes into a finished program's output buffer, since
the networks themselves are owner data. Byte i is (31 i + 7) mod 256, over
BYTES bytes (default 65536, program 0's output buffer).

usage: canned_output.py FILE [BYTES]
"""
import sys


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    n = int(argv[2]) if len(argv) == 3 else 65536
    if not 1 <= n <= 65536:
        sys.stderr.write("BYTES: 1 to 65536\n")
        return 2
    with open(argv[1], "wb") as f:
        f.write(bytes((31 * i + 7) % 256 for i in range(n)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
