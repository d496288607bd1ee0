#!/usr/bin/env python3
"""Checks that includes go down the layer table (docs/architecture.md, "Layers").

A file may include files of its own layer and of the layers below it, never above.
Exits 1 and lists every upward include that is not in KNOWN_UPWARD (empty: a shared
interface lives at the lowest layer of its users; keep it that way).
"""
import os
import re
import sys

# Bottom first. A folder is the first path part, or core/<area>.
LAYERS = [
    ["platform"],
    ["core/common"],
    ["core/runtime"],
    ["core/crypto", "core/config", "core/net", "core/tls"],
    ["core/rules", "core/dns", "core/outbound"],
    ["core/routing"],
    ["core/proxy"],
    ["core/inbound", "core/account"],
    ["core/engine"],
    ["service", "ui"],
    ["tools", "host"],
    ["tests", "bench", "fuzz"],
]
# (including file, included file) pairs that still point up.
KNOWN_UPWARD = set()
SOURCES = ("platform", "core", "service", "ui", "tools", "host")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "core" and len(parts) > 2 else parts[0]


LAYER_OF = {name: i for i, names in enumerate(LAYERS) for name in names}


def upward_includes(root):
    for top in SOURCES:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".hpp", ".h")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                own = LAYER_OF.get(folder(path))
                if own is None:
                    yield path, "", f"folder {folder(path)} has no layer"
                    continue
                text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
                for included in INCLUDE.findall(text):
                    layer = LAYER_OF.get(folder(included))
                    if layer is not None and layer > own and (path, included) not in KNOWN_UPWARD:
                        yield path, included, f"{folder(path)} may not include {folder(included)}"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = list(upward_includes(root))
    for path, included, why in found:
        print(f"{path}: {included}: {why}")
    if found:
        print(f"layers: {len(found)} upward include(s) (see docs/architecture.md, Layers)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
