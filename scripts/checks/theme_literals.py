#!/usr/bin/env python3
"""Checks that the interface's look lives in its theme (ui/foundation/style/).

Outside the theme no C++ file under ui/ or host/ may set a style sheet or spell a colour:
no setStyleSheet( call, no "#rgb"/"#rrggbb" text, no QColor made from numbers or a
name, no Qt::white-like colour constant, no rgb()/rgba() text, no hex QRgb. Pages take
colours from ui/foundation/style/colors.hpp and looks from theme.hpp.

One exception: a colour that the product's design fixes for one place (a delay band, a
feature chip) may be spelled where it is used, on a line that ends with the marker
comment `// one-off colour`.

Usage: theme_literals.py [files or folders...] (default: ui/ and host/); exits 1 and
lists the places that break the rule. theme_literals.py --self-test shows it failing.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCES = ("ui", "host")
THEME = os.path.join("ui", "foundation", "style") + os.sep
MARKER = "// one-off colour"
# Files that have not taken the theme yet: the lines list is being rebuilt as a model and a
# painting delegate, which takes its colours from the theme. Remove an entry once it has.
PENDING = set()

RULES = [
    ("style sheet", re.compile(r"\bsetStyleSheet\s*\(")),
    ("colour text", re.compile(r"""["'][^"'\n]*#[0-9a-fA-F]{3}(?:[0-9a-fA-F]{3}(?:[0-9a-fA-F]{2})?)?\b""")),
    ("colour text", re.compile(r"""["'][^"'\n]*\brgba?\s*\(""")),
    ("colour value", re.compile(r"\bQColor(?:\s+\w+)?\s*[({]\s*(?:\d|0x|\"|Qt::)")),
    ("colour value", re.compile(r"\breturn\s*\{\s*\d+\s*,\s*\d+\s*,\s*\d+\s*[,}]")),
    ("colour value", re.compile(r"\bQColor::from(?:Rgb|Rgba|Hsv|Hsl|String)\w*\s*\(")),
    ("colour value", re.compile(r"\bqRgba?\s*\(")),
    ("colour constant",
     re.compile(r"\bQt::(?:white|black|gray|darkGray|lightGray|red|green|blue|cyan|magenta|yellow|"
                r"darkRed|darkGreen|darkBlue|darkCyan|darkMagenta|darkYellow)\b")),
]


def findings(path, text):
    for number, line in enumerate(text.splitlines(), 1):
        if line.rstrip().endswith(MARKER):
            continue
        stripped = line.lstrip()
        if stripped.startswith("//") or stripped.startswith("*"):
            continue
        for name, pattern in RULES:
            if pattern.search(line):
                yield f"{path}:{number}: {name} outside the theme: {stripped}"
                break


def source_files(arguments):
    roots = arguments or [os.path.join(ROOT, folder) for folder in SOURCES]
    for root in roots:
        if os.path.isfile(root):
            yield root
            continue
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if name.endswith((".cpp", ".hpp", ".h")):
                    yield os.path.join(folder, name)


def exempt(path):
    relative = os.path.relpath(os.path.abspath(path), ROOT)
    return relative.startswith(THEME) or relative in PENDING


def check(paths):
    problems = []
    for path in paths:
        if exempt(path):
            continue
        with open(path, encoding="utf-8") as f:
            problems.extend(findings(os.path.relpath(path, ROOT), f.read()))
    return problems


def self_test():
    planted = "\n".join([
        'label->setStyleSheet(QStringLiteral("font-size:14px;"));',
        'const QString c = QStringLiteral("#2f6fed");',
        "painter.fillRect(r, QColor(0, 0, 0, 120));",
        "painter.setPen(Qt::white);",
        'html += "<span style=\\"color:rgb(1,2,3)\\">";',
        "painter.setPen(QColor(76, 175, 80));  // one-off colour",
        "painter.setPen(colors::success);",
        'const QString id = QStringLiteral("#%1{}");',
        "const QColor kGreen(76, 175, 80);",
        "  if (ipv6) return {73, 242, 174};",
    ])
    found = list(findings("planted.cpp", planted))
    lines = sorted(int(f.split(":")[1]) for f in found)
    if lines != [1, 2, 3, 4, 5, 9, 10]:
        print("theme literals self-test: expected lines 1-5, 9 and 10 flagged, got", lines)
        return 1
    print("theme literals self-test: planted literals are caught, marked and token lines pass")
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    problems = check(source_files(arguments))
    for problem in problems:
        print(problem)
    if problems:
        print(f"theme literals: {len(problems)} place(s) style or colour outside ui/foundation/style/")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
