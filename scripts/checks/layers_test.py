#!/usr/bin/env python3
"""The layer check passes on a tree whose includes go down and fails on a planted upward one."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers  # noqa: E402

# A tree whose includes all go down, inside ui/ too.
DOWNWARD = {
    "core/common/error.hpp": "",
    "core/engine/engine_run.hpp": "core/common/error.hpp",
    "ui/foundation/common/texts.hpp": "core/common/error.hpp",
    "ui/foundation/app/router.hpp": "ui/foundation/common/texts.hpp",
    "ui/foundation/shell/shell.hpp": "ui/foundation/app/router.hpp",
    "ui/account/login/login.hpp": "ui/foundation/shell/shell.hpp",
    "ui/account/me/me.hpp": "ui/account/login/login.hpp",
    "ui/connection/common/texts.hpp": "ui/foundation/app/router.hpp",
    "ui/connection/lines/lines.hpp": "ui/connection/common/texts.hpp",
    "ui/connection/home/home.hpp": "ui/connection/lines/lines.hpp",
    "ui/connection/access/access.hpp": "",
    "ui/connection/settings/settings.hpp": "ui/connection/access/access.hpp",
}
# Each planted file with its include, and the one report it must give.
PLANTED = [
    ("core/net/planted.hpp", "core/engine/engine_run.hpp"),
    ("ui/foundation/app/planted.hpp", "ui/foundation/shell/shell.hpp"),
    ("ui/foundation/store/planted.hpp", "ui/account/login/login.hpp"),
    ("ui/account/login/planted.hpp", "ui/account/me/me.hpp"),
    ("ui/account/me/planted.hpp", "ui/connection/home/home.hpp"),
    ("ui/connection/lines/planted.hpp", "ui/connection/home/home.hpp"),
    # One layer, one way each: allowed alone, reported both ways together.
    ("ui/connection/access/planted.hpp", "ui/connection/settings/settings.hpp"),
    ("ui/nowhere/place/planted.hpp", ""),
]


def write(root, path, included):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as out:
        out.write("#pragma once\n" + (f'#include "{included}"\n' if included else ""))


def main():
    with tempfile.TemporaryDirectory() as root:
        for path, included in DOWNWARD.items():
            write(root, path, included)
        found = list(layers.upward_includes(root))
        if found:
            print(f"layers_test: a tree of downward includes was reported: {found}")
            return 1
    failures = 0
    for path, included in PLANTED:
        with tempfile.TemporaryDirectory() as root:
            for own, theirs in DOWNWARD.items():
                write(root, own, theirs)
            write(root, path, included)
            found = [(p, i) for p, i, _ in layers.upward_includes(root)]
            expected = [(path, included)]
            if path.startswith("ui/connection/access/"):
                expected = [expected[0], ("ui/connection/settings/settings.hpp", "ui/connection/access/access.hpp")]
            if sorted(found) != sorted(expected):
                print(f"layers_test: planted {path} -> {included}: reported {found}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
