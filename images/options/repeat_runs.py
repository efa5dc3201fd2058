#!/usr/bin/env python3
"""Runs one image's command many times, several at once, and fails on the
first run whose output lacks a line it must have, has one it must not, or
whose exit status differs.

The parallel mode's interleaving is the host scheduler's: a race shows in
some runs only, and more often while the machine is busy, so the runs
overlap (each one's cores compete with the others').

repeat_runs.py --runs N --at-once J [--expect REGEX]... [--refuse REGEX]...
               [--status S] -- COMMAND...
"""
import argparse
import concurrent.futures
import re
import subprocess
import sys


def run_once(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    return done.returncode, done.stdout.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--at-once", type=int, required=True)
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    expect = [re.compile(e, re.M) for e in args.expect]
    refuse = [re.compile(r, re.M) for r in args.refuse]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.at_once) as pool:
        for n, (status, out) in enumerate(pool.map(lambda _: run_once(args.command), range(args.runs))):
            why = [f"exit {status}, not {args.status}"] if status != args.status else []
            why += [f"no line matching '{e.pattern}'" for e in expect if not e.search(out)]
            why += [f"a line matching '{r.pattern}'" for r in refuse if r.search(out)]
            if not why:
                continue
            failed += 1
            if failed == 1:
                print(f"run {n + 1}: {'; '.join(why)}:\n{out}")
    print(f"{' '.join(args.command)}: {args.runs} runs, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
