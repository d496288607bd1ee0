#!/usr/bin/env python3
"""Checks that includes go down the layer table (docs/architecture.md, "Layers").

A file may include files of its own layer and of the layers below it, never above, and two
folders never include each other. Inside ui/ the same holds one level deeper: the folders of
ui/foundation/ have an order of their own; ui/account/ and ui/connection/ stand on the whole
foundation, order their own folders, and never include each other. Exits 1 and lists every
include that breaks this and is not in KNOWN_UPWARD (empty: a shared interface lives at the
lowest layer of its users; keep it that way).
"""
import collections
import os
import re
import sys

# Bottom first. A folder is the first path part, core/<area>, or ui/<area>/<folder>.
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
# Inside ui/, bottom first: the foundation, then each area on top of all of it.
UI_FOUNDATION = [
    ["common"],
    ["style"],
    ["widgets"],
    ["api"],
    ["config"],
    ["bridge", "storage"],
    ["state"],
    ["app"],
    ["shell", "login"],
    ["store"],
]
UI_AREAS = {
    "account": [
        ["login", "store", "support"],
        ["splash", "edit", "me"],
    ],
    "connection": [
        ["common"],
        ["access", "settings", "special"],
        ["lines"],
        ["connect", "home"],
    ],
}
# (including file, included file) pairs that still break the order.
KNOWN_UPWARD = set()
SOURCES = ("platform", "core", "service", "ui", "tools", "host")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder(path):
    parts = path.split("/")
    if parts[0] == "core" and len(parts) > 2:
        return "/".join(parts[:2])
    if parts[0] == "ui" and len(parts) > 3:
        return "/".join(parts[:3])
    return parts[0]


LAYER_OF = {name: i for i, names in enumerate(LAYERS) for name in names}
UI_RANK = {f"ui/foundation/{name}": i for i, names in enumerate(UI_FOUNDATION) for name in names}
for area, layers in UI_AREAS.items():
    UI_RANK.update({f"ui/{area}/{name}": i for i, names in enumerate(layers) for name in names})


def layer(name):
    return LAYER_OF["ui"] if name.startswith("ui/") else LAYER_OF.get(name)


def ui_area(name):
    return name.split("/")[1]


def ui_order(own, included):
    """Why `own` may not include `included` (both folders below ui/), or None."""
    if included not in UI_RANK or own == included:
        return None
    own_area, their_area = ui_area(own), ui_area(included)
    if own_area == "foundation" and their_area != "foundation":
        return f"{own} may not include {included} (the foundation stands below the areas)"
    if own_area != "foundation" and their_area not in ("foundation", own_area):
        return f"{own} may not include {included} (areas do not include each other)"
    if own_area == their_area and UI_RANK[included] > UI_RANK[own]:
        return f"{own} may not include {included}"
    return None


def source_files(root):
    for top in SOURCES:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith((".cpp", ".hpp", ".h")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def upward_includes(root):
    edges = collections.defaultdict(list)
    for path in sorted(source_files(root)):
        own = folder(path)
        if layer(own) is None or (own.startswith("ui/") and own not in UI_RANK):
            yield path, "", f"folder {own} has no layer"
            continue
        text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        for included in INCLUDE.findall(text):
            theirs = folder(included)
            if theirs != own:
                edges[(own, theirs)].append((path, included))
            if (path, included) in KNOWN_UPWARD:
                continue
            their_layer = layer(theirs)
            if their_layer is not None and their_layer > layer(own):
                yield path, included, f"{own} may not include {theirs}"
            elif own.startswith("ui/") and theirs.startswith("ui/"):
                why = ui_order(own, theirs)
                if why:
                    yield path, included, why
    # Folders of one layer may include each other one way; both ways ties them into one.
    for (own, theirs), found in sorted(edges.items()):
        if (theirs, own) in edges and layer(own) == layer(theirs) and UI_RANK.get(own) == UI_RANK.get(theirs):
            for path, included in found:
                if (path, included) not in KNOWN_UPWARD:
                    yield path, included, f"{own} and {theirs} include each other"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = list(upward_includes(root))
    for path, included, why in found:
        print(f"{path}: {included}: {why}")
    if found:
        print(f"layers: {len(found)} include(s) against the layers (see docs/architecture.md, Layers)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
