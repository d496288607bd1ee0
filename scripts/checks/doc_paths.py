#!/usr/bin/env python3
"""Checks that every source path the docs name exists.

Scans README.md, docs/*.md and every folder's README.md for `path` spans that start with a source folder; a path
without an extension may name a folder or a unit (`core/runtime/task` for task.hpp/.cpp).
Also: every source folder has a README.md, and the map stays within MAP_WORDS words.
Exits 1 and lists what is wrong.
"""
import glob
import os
import re
import sys

FOLDERS = ("core", "platform", "service", "tools", "host", "ui", "tests", "bench", "fuzz",
           "scripts", "docs", "cmake")
MAP_WORDS = 2500  # the map stays a map; a module's notes go in its folder's README.md
SPAN = re.compile(r"`((?:%s)/[\w./*-]*)`" % "|".join(FOLDERS))


def exists(root, path):
    path = path.rstrip("/.")
    full = os.path.join(root, path)
    if "*" in path:
        return bool(glob.glob(full))
    return os.path.exists(full) or bool(glob.glob(full + ".*"))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    docs = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    docs += sorted(p for top in FOLDERS for p in glob.glob(os.path.join(root, top, "**", "README.md"), recursive=True))
    missing = []
    for doc in docs:
        for number, line in enumerate(open(doc, encoding="utf-8"), 1):
            for path in SPAN.findall(line):
                if not exists(root, path):
                    missing.append(f"{os.path.relpath(doc, root)}:{number}: {path}")
    for top in ("core", "platform", "service", "host", "tools", "ui"):
        for dirpath, dirnames, _ in os.walk(os.path.join(root, top)):
            dirnames[:] = [d for d in dirnames if d not in ("resources", "assets")]
            if not os.path.exists(os.path.join(dirpath, "README.md")):
                missing.append(f"{os.path.relpath(dirpath, root)}: no README.md")
    words = len(open(os.path.join(root, "docs", "architecture.md"), encoding="utf-8").read().split())
    if words > MAP_WORDS:
        missing.append(f"docs/architecture.md: {words} words, more than the map's {MAP_WORDS}")
    for m in missing:
        print(m)
    if missing:
        print(f"doc paths: {len(missing)} problem(s): paths the docs name that do not exist, folders without notes")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
