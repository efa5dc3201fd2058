#!/usr/bin/env python3
"""The coverage build's report (./run coverage, docs/performance.md).

Reads the counts the image runs wrote under COUNTS/<executable>/ (each
object's absolute path below it, sim/core/coverage.cpp), runs gcov on them
beside the build's notes files, and writes under OUT, per image:
  summary.txt    functions and lines executed, in all and per folder
  unreached.txt  the functions no run executed, demangled, by folder and file
  coverage.info  the counts as an lcov trace, and html/ from it (genhtml)
and OUT/summary.txt, every image's totals and where its files are.

A function counts as executed when any run entered it or executed any line
of its body (a body inlined into its callers runs without its own entry
count). Functions the compiler never emitted (unused inline and template
code) have no counters and appear nowhere.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys

# Executables that carry the same firmware as another count as that image.
SAME_FIRMWARE = {"zizazoz_ae_probe": "zizazoz", "wakrel_adbg": "wakrel"}
# Folder depth per top directory: the camera's folders are camera/<area>/<part>.
FOLDER_DEPTH = {"camera": 3}
GCOV_BATCH = 64


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--counts", required=True, help="the directory the runs wrote their counts under")
    p.add_argument("--source", required=True, help="the source tree; files outside it are left out")
    p.add_argument("--out", required=True, help="where the report goes")
    p.add_argument("--images", nargs="*", default=None,
                   help="report only these images (default: every executable that wrote counts)")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="gcov processes at once")
    p.add_argument("--no-html", action="store_true", help="write the summaries and the lcov trace, no HTML pages")
    return p.parse_args()


def image_of(executable):
    return SAME_FIRMWARE.get(executable, executable)


def gather_counts(counts):
    """{image: [gcda path]}, the notes file linked beside each."""
    images = collections.defaultdict(list)
    for executable in sorted(os.listdir(counts)):
        root = os.path.join(counts, executable)
        for dirpath, _, names in os.walk(root):
            for name in names:
                if not name.endswith(".gcda"):
                    continue
                gcda = os.path.join(dirpath, name)
                notes = "/" + os.path.relpath(gcda, root)[: -len(".gcda")] + ".gcno"
                link = gcda[: -len(".gcda")] + ".gcno"
                if not os.path.exists(notes):
                    continue  # an object rebuilt away since the run
                if not os.path.lexists(link):
                    os.symlink(notes, link)
                images[image_of(executable)].append(gcda)
    return images


def run_gcov(files):
    out = subprocess.run(["gcov", "--json-format", "--stdout", *files], capture_output=True, text=True,
                         cwd="/", check=False)
    if out.returncode != 0:
        raise RuntimeError("gcov failed: " + out.stderr[-2000:])
    return [json.loads(line) for line in out.stdout.splitlines() if line.strip()]


class FileCounts:
    def __init__(self):
        self.lines = collections.Counter()  # line -> count, every instrumented line present
        self.functions = {}  # mangled name -> [start, end, count, demangled]

    def add(self, record):
        for line in record["lines"]:
            self.lines[line["line_number"]] += line["count"]
        for fn in record["functions"]:
            entry = self.functions.setdefault(fn["name"], [fn["start_line"], fn["end_line"], 0,
                                                           fn.get("demangled_name", fn["name"])])
            entry[2] += fn["execution_count"]

    def executed(self, fn):
        start, end, count, _ = fn
        return count > 0 or any(self.lines.get(n, 0) > 0 for n in range(start, end + 1))


def collect(gcda_files, source, jobs):
    files = collections.defaultdict(FileCounts)
    batches = [gcda_files[i:i + GCOV_BATCH] for i in range(0, len(gcda_files), GCOV_BATCH)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for documents in pool.map(run_gcov, batches):
            for doc in documents:
                cwd = doc.get("current_working_directory", "/")
                for record in doc["files"]:
                    path = os.path.normpath(os.path.join(cwd, record["file"]))
                    rel = os.path.relpath(path, source)
                    if rel.startswith(".."):
                        continue
                    files[rel].add(record)
    return files


def folder_of(rel):
    parts = rel.split("/")[:-1]
    return "/".join(parts[: FOLDER_DEPTH.get(parts[0] if parts else "", 2)]) or "."


def tally(files):
    """{folder: [functions executed, functions, lines executed, lines]}"""
    folders = collections.defaultdict(lambda: [0, 0, 0, 0])
    for rel, fc in files.items():
        t = folders[folder_of(rel)]
        for fn in fc.functions.values():
            t[1] += 1
            t[0] += fc.executed(fn)
        t[3] += len(fc.lines)
        t[2] += sum(1 for c in fc.lines.values() if c > 0)
    return folders


def percent(done, total):
    return f"{100.0 * done / total:5.1f}%" if total else "    -"


def figures_line(name, t):
    return (f"{name:<44} {t[0]:>6}/{t[1]:<6} {percent(t[0], t[1])}   "
            f"{t[2]:>7}/{t[3]:<7} {percent(t[2], t[3])}")


def write_summary(path, image, folders, runs):
    total = [sum(t[i] for t in folders.values()) for i in range(4)]
    with open(path, "w") as out:
        out.write(f"# {image}: the firmware its image checks execute ({runs})\n")
        out.write(f"{'folder':<44} {'functions executed':<21}   {'lines executed'}\n")
        out.write(figures_line("all", total) + "\n")
        for folder in sorted(folders):
            out.write(figures_line(folder, folders[folder]) + "\n")
    return total


def owner_of(name):
    """The class or namespace a demangled function belongs to ("" for none)."""
    name = name.replace("(anonymous namespace)", "{anonymous}")
    depth, start, end = 0, 0, len(name)
    for i, c in enumerate(name):  # the qualified name: after a template's return type, before the arguments
        if c in "<[{":
            depth += 1
        elif c in ">]}":
            depth -= 1
        elif depth == 0 and c == " " and not name[:i].endswith(("operator", ",")):
            start = i + 1
        elif depth == 0 and c == "(" and not name[:i].endswith("operator"):
            end = i
            break
    parts, depth, begin, qualified = [], 0, start, name[:end]
    for i in range(start, end):
        c = qualified[i]
        depth += 1 if c in "<[{" else -1 if c in ">]}" else 0
        if depth == 0 and qualified.startswith("::", i):
            parts.append(qualified[begin:i])
            begin = i + 2
    return "::".join(p for p in parts if p != "{anonymous}")


def write_unreached(path, image, files):
    by_folder = collections.defaultdict(list)
    for rel in sorted(files):
        fc = files[rel]
        missed = sorted((fn[0], fn[3]) for fn in fc.functions.values() if not fc.executed(fn))
        if missed:
            by_folder[folder_of(rel)].append((rel, missed))
    count = 0
    with open(path, "w") as out:
        out.write(f"# {image}: the functions no image check executes, by folder and file (line: function)\n")
        for folder in sorted(by_folder):
            n = sum(len(m) for _, m in by_folder[folder])
            count += n
            owners = collections.Counter(owner_of(name) or "(free functions)"
                                         for _, missed in by_folder[folder] for _, name in missed)
            out.write(f"\n## {folder} ({n})\n")
            out.write("by class: " + ", ".join(f"{o} {c}" for o, c in sorted(owners.items(), key=lambda oc: (-oc[1], oc[0])))
                      + "\n")
            for rel, missed in by_folder[folder]:
                out.write(f"{rel}\n")
                for line, name in missed:
                    out.write(f"  {line}: {name}\n")
    return count


def write_trace(path, files, source):
    with open(path, "w") as out:
        for rel in sorted(files):
            fc = files[rel]
            out.write(f"SF:{os.path.join(source, rel)}\n")
            for name, fn in sorted(fc.functions.items(), key=lambda kv: kv[1][0]):
                out.write(f"FN:{fn[0]},{name}\n")
            for name, fn in fc.functions.items():
                out.write(f"FNDA:{fn[2] if fn[2] or not fc.executed(fn) else 1},{name}\n")
            for line in sorted(fc.lines):
                out.write(f"DA:{line},{fc.lines[line]}\n")
            out.write("end_of_record\n")


def write_html(trace, html, source):
    if not shutil.which("genhtml"):
        return "genhtml not installed (./run setup installs lcov)"
    if os.path.isdir(html):
        shutil.rmtree(html)
    out = subprocess.run(["genhtml", "--quiet", "--demangle-cpp", "--function-coverage", "--prefix", source,
                          "--output-directory", html, trace], capture_output=True, text=True, check=False)
    if out.returncode != 0:
        return "genhtml failed: " + out.stderr[-500:]
    return None


def main():
    args = parse_args()
    source = os.path.realpath(args.source)
    if not os.path.isdir(args.counts):
        sys.exit(f"no counts in {args.counts}: the image checks wrote none")
    images = gather_counts(os.path.realpath(args.counts))
    wanted = args.images or sorted(images)
    os.makedirs(args.out, exist_ok=True)
    lines = []
    status = 0
    for image in wanted:
        if image not in images:
            lines.append(f"{image}: no run wrote counts")
            status = 1
            continue
        files = collect(images[image], source, args.jobs)
        folders = tally(files)
        out = os.path.join(args.out, image)
        os.makedirs(out, exist_ok=True)
        total = write_summary(os.path.join(out, "summary.txt"), image, folders,
                              f"{len(images[image])} objects")
        missed = write_unreached(os.path.join(out, "unreached.txt"), image, files)
        trace = os.path.join(out, "coverage.info")
        write_trace(trace, files, source)
        html = None if args.no_html else write_html(trace, os.path.join(out, "html"), source)
        lines.append(figures_line(image, total))
        lines.append(f"  {out}/summary.txt, {missed} functions unreached in {out}/unreached.txt"
                     + ("" if args.no_html else f", {out}/html/index.html") + (f" ({html})" if html else ""))
    with open(os.path.join(args.out, "summary.txt"), "w") as out:
        out.write(f"{'image':<44} {'functions executed':<21}   {'lines executed'}\n")
        out.write("\n".join(lines) + "\n")
    print(open(os.path.join(args.out, "summary.txt")).read(), end="")
    return status


if __name__ == "__main__":
    sys.exit(main())
