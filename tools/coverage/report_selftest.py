#!/usr/bin/env python3
"""The coverage report's reading of gcov's records: what counts as executed
(an entry, or any line of the body: an inlined body has no entry count),
how two objects' records of one file add up, the folders the figures go
under, and the class each demangled name is tallied to. Exits 1 on a miss."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import report  # noqa: E402

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: {got!r}, expected {want!r}")


OWNERS = [
    ("CAEBase::WordGet(unsigned long, unsigned int, unsigned int*)", "CAEBase"),
    ("aecore::CAEAFE::ManualPath()", "aecore::CAEAFE"),
    ("(anonymous namespace)::Blend(int)", ""),
    ("aeir::(anonymous namespace)::EnterFDAE(void*, int)", "aeir"),
    ("void af::Select<float, 3>(float const*)", "af"),
    ("cic::sSet<(cic::eCommand)50> (anonymous namespace)::SetOf<cic::sSet<(cic::eCommand)50>, sArg>(sArg const*)", ""),
    ("ns::Grid<int, 3>::operator()(int) const", "ns::Grid<int, 3>"),
    ("CAutoFocusDevice::Peak(float) const::{lambda(int)#1}::operator()(int) const", "CAutoFocusDevice"),
    ("main", ""),
]
for name, owner in OWNERS:
    check(f"owner of {name}", report.owner_of(name), owner)


def record(lines, functions):
    return {"lines": [{"line_number": n, "count": c} for n, c in lines],
            "functions": [{"name": m, "demangled_name": d, "start_line": s, "end_line": e, "execution_count": c}
                          for m, d, s, e, c in functions]}


# One header seen by two objects: an inlined helper whose body ran in the
# second object only, a function neither object entered, one entered once.
header = report.FileCounts()
header.add(record([(10, 0), (11, 0), (20, 0), (30, 2)],
                  [("_ZN1A6inlineEv", "A::inlined()", 10, 11, 0), ("_ZN1A5neverEv", "A::never()", 20, 21, 0),
                   ("_ZN1A4onceEv", "A::once()", 30, 31, 1)]))
header.add(record([(10, 0), (11, 3), (20, 0), (30, 1)],
                  [("_ZN1A6inlineEv", "A::inlined()", 10, 11, 0), ("_ZN1A5neverEv", "A::never()", 20, 21, 0)]))
check("lines summed", dict(header.lines), {10: 0, 11: 3, 20: 0, 30: 3})
check("executed", {fn[3]: header.executed(fn) for fn in header.functions.values()},
      {"A::inlined()": True, "A::never()": False, "A::once()": True})

files = {"camera/frame/capture/a.h": header, "kernel/sched/b.cpp": report.FileCounts()}
files["kernel/sched/b.cpp"].add(record([(5, 1)], [("f", "f()", 5, 5, 1)]))
folders = report.tally(files)
check("camera folder", folders["camera/frame/capture"], [2, 3, 2, 4])
check("kernel folder", folders["kernel/sched"], [1, 1, 1, 1])

with tempfile.TemporaryDirectory() as work:
    path = os.path.join(work, "unreached.txt")
    check("unreached count", report.write_unreached(path, "img", files), 1)
    text = open(path).read()
    check("unreached listed", "  20: A::never()" in text and "inlined" not in text and "once" not in text, True)
    check("class tally", "by class: A 1" in text, True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(OWNERS)} names and the counts' rules as expected")
