#!/usr/bin/env python3
"""The layer check passes on a tree whose includes go down and fails on a planted upward one."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers  # noqa: E402


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    with tempfile.TemporaryDirectory() as root:
        write(root, "core/common/error.hpp", "#pragma once\n")
        write(root, "core/engine/engine_run.hpp", '#include "core/common/error.hpp"\n')
        if list(layers.upward_includes(root)):
            print("layers_test: a downward include was reported")
            return 1
        write(root, "core/net/planted.hpp", '#include "core/engine/engine_run.hpp"\n')
        found = list(layers.upward_includes(root))
        if [(path, included) for path, included, _ in found] != [
                ("core/net/planted.hpp", "core/engine/engine_run.hpp")]:
            print(f"layers_test: the planted upward include was not reported alone: {found}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
