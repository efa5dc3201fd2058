#!/usr/bin/env python3
"""Each dump reader, given a record with a byte that is no field's, prints a
line naming it and exits 1; the same record as laid exits 0.
  check_unaccounted_bytes.py BIN WORK_DIR"""
import os
import struct
import subprocess
import sys

bin_dir, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)


def syslog_entry(stale):
    text = b"short\0" + (b"older" if stale else b"")
    return struct.pack("<II", 3, 0) + b"log.cpp:12".ljust(24, b"\0") + text.ljust(80, b"\0")


def crash_log(stale):
    time = struct.pack("<4sIII", b"mitC", 0xEFEFEFEF if stale else 0, 0x100, 32) + struct.pack("<QQ", 12345, 0)
    used = 32 + len(time) + 32
    header = struct.pack("<IIIIQII", 0x434C4845, 0x301, used, 32, 0, 0, 0)
    return header + time + header


def report(stale):
    record = struct.pack("<QII16s16sQQQII", 0x42, 1, 0, b"link", b"", 0, 0, 0, 1, 0) + struct.pack("<Q", 5)
    body = struct.pack("<4sIQ", b"bROI", 1, 99) + record
    return body + (b"\0" * 7 + (b"\1" if stale else b"\0"))


def ktr_ring(stale):
    first = struct.pack("<QII4I", 10, 0x31000001, 1, 0, 0, 0, 0)
    second = struct.pack("<QII4I", 0, 0x31000002 if stale else 0, 0, 0, 0, 0, 0)
    return first + second


readers = [("syslog-read", syslog_entry, "word|NUL"), ("crashlog-read", crash_log, "Ctim"),
           ("ioreport-read", report, "after the last record"), ("ktr-read", ktr_ring, "no timestamp")]
failed = False
for tool, make, names in readers:
    for stale in (False, True):
        path = os.path.join(work, "%s-%s.bin" % (tool, "stale" if stale else "laid"))
        with open(path, "wb") as f:
            f.write(make(stale))
        run = subprocess.run([os.path.join(bin_dir, tool), path], capture_output=True, text=True)
        lines = [l for l in run.stdout.splitlines() if "bytes not its fields'" in l]
        ok = (run.returncode == 1 and len(lines) == 1 and any(n in lines[0] for n in names.split("|"))) if stale \
            else (run.returncode == 0 and not lines)
        if not ok:
            failed = True
            print("%s on %s: exit %d\n%s%s" % (tool, path, run.returncode, run.stdout, run.stderr))
sys.exit(1 if failed else 0)
