#!/usr/bin/env python3
"""Checks that every source path the docs name exists.

Scans README.md and docs/*.md for `path` spans that start with a source folder; a path
without an extension may name a folder or a unit (`core/runtime/task` for task.hpp/.cpp).
Exits 1 and lists the paths that are gone.
"""
import glob
import os
import re
import sys

FOLDERS = ("core", "platform", "service", "tools", "host", "ui", "tests", "bench", "fuzz",
           "scripts", "docs", "cmake")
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
    missing = []
    for doc in docs:
        for number, line in enumerate(open(doc, encoding="utf-8"), 1):
            for path in SPAN.findall(line):
                if not exists(root, path):
                    missing.append(f"{os.path.relpath(doc, root)}:{number}: {path}")
    for m in missing:
        print(m)
    if missing:
        print(f"doc paths: {len(missing)} path(s) named in the docs do not exist")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
