#!/usr/bin/env python3
"""Checks that the sources keep their layers and have no loops.

    scripts/check_includes.py [source-folder]   (default: src/ beside scripts/)
    scripts/check_includes.py --self-test

A unit is a header and its source file (log.h and log.cpp); a unit uses
another when either of its files includes the other's header. Two rules:

1. A file includes only files of its own folder or of a folder of a lower
   rank (LAYERS below). Folders of the same rank are independent of each
   other.
2. No unit uses itself through others: the units form no loop.

Every folder that holds sources must have a rank, so that a new folder is
placed on purpose. Exits 1 and names every violation, 0 when there is none.
"""

import os
import re
import sys
import tempfile

# The order of the layers, lowest first: the one place that states it. A
# folder may use its own files and those of the folders on the lines above.
LAYERS = [
    # the true leaves: the failure type, text helpers, descriptors, signals
    ["util"],
    # the zip format; the log and the messages; the folder walk; the runs'
    # journal
    ["util/zip", "util/report", "util/fs", "util/journal"],
    # one opened archive, listing and reading its entries
    ["util/archive"],
    # the safe rewrite and its commit
    ["util/rewrite"],
    # flattening, which rewrites
    ["util/flatten"],
    # value expressions; ComicInfo documents
    ["expr", "comicinfo"],
    # the program: command line, processing, the batch, main
    ["app"],
]

RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def units_of(root):
    """Maps each unit ("util/report/log") to the units its files include."""
    uses = {}
    for folder, _, names in os.walk(root):
        for name in names:
            stem, extension = os.path.splitext(name)
            if extension not in (".h", ".cpp"):
                continue
            path = os.path.join(folder, name)
            unit = os.path.relpath(os.path.join(folder, stem), root).replace(os.sep, "/")
            with open(path, encoding="utf-8") as source:
                included = INCLUDE.findall(source.read())
            found = uses.setdefault(unit, {})
            for header in included:
                used = os.path.splitext(header)[0]
                if used != unit:
                    found.setdefault(used, os.path.relpath(path, root).replace(os.sep, "/"))
    return uses


def layer_violations(uses):
    problems = []
    for unit in sorted(uses):
        folder = os.path.dirname(unit)
        if folder not in RANK:
            problems.append(f"{unit}: the folder {folder}/ has no rank in {os.path.basename(__file__)}")
            continue
        for used, by in sorted(uses[unit].items()):
            used_folder = os.path.dirname(used)
            if used not in uses or used_folder == folder or used_folder not in RANK:
                continue  # not ours, or the same folder; an unranked folder is told once above
            if RANK[used_folder] >= RANK[folder]:
                problems.append(f"{by} includes {used}.h: {used_folder}/ is not a lower layer than {folder}/")
    return problems


def loops(uses):
    """The loops among the units (Tarjan's strongly connected components)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for used in sorted(uses.get(unit, {})):
            if used not in uses:
                continue
            if used not in index:
                visit(used)
                low[unit] = min(low[unit], low[used])
            elif used in on_stack:
                low[unit] = min(low[unit], index[used])
        if low[unit] == index[unit]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == unit:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for unit in sorted(uses):
        if unit not in index:
            visit(unit)
    return [f"a loop of includes among {', '.join(component)}" for component in found]


def check(root):
    uses = units_of(root)
    return layer_violations(uses) + loops(uses)


def self_test():
    """The check finds a violation of each kind in a small tree, and passes a sound one."""

    def tree(files):
        root = tempfile.mkdtemp(prefix="check-includes-")
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        return root

    sound = {
        "util/text.h": "",
        "util/zip/reader.h": '#include "util/text.h"\n',
        "util/zip/reader.cpp": '#include "util/zip/reader.h"\n#include <vector>\n',
        "app/main.cpp": '#include "util/zip/reader.h"\n#include "gtest/absent.h"\n',
    }
    cases = [
        ("sound", sound, []),
        ("higher layer", {**sound, "util/zip/writer.cpp": '#include "app/main.h"\n', "app/main.h": ""},
         ["util/zip/writer.cpp includes app/main.h"]),
        ("same rank", {**sound, "util/report/log.cpp": '#include "util/zip/reader.h"\n'},
         ["util/report/log.cpp includes util/zip/reader.h"]),
        ("loop", {**sound, "util/zip/a.h": '#include "util/zip/b.h"\n', "util/zip/b.cpp": '#include "util/zip/a.h"\n',
                  "util/zip/b.h": ""},
         ["a loop of includes among util/zip/a, util/zip/b"]),
        ("unranked folder", {**sound, "util/other/x.h": ""}, ["util/other/x: the folder util/other/ has no rank"]),
    ]
    failed = 0
    for name, files, expected in cases:
        problems = check(tree(files))
        matched = len(problems) == len(expected) and all(
            problem.startswith(start) for problem, start in zip(sorted(problems), sorted(expected)))
        if not matched:
            failed += 1
            print(f"self-test {name}: expected {expected}, found {problems}")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    problems = check(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
