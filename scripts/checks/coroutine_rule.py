#!/usr/bin/env python3
"""Checks the g++ 12 coroutine rule (docs/architecture.md, "Coroutines").

g++ 12 miscompiles a co_await that is part of a larger expression: inside a braced
initialiser, beside other call arguments, inside ?:, or with braced temporaries that
have destructors in its operand. So a co_await stands alone:

    co_await op;   auto x = co_await op;   x = co_await op;   co_return co_await op;
    (void)co_await op;   if (auto x = co_await op) / if (!co_await op) / while (co_await op)

and its operand names no braced temporary (`f(Address{...})`); build those into named
locals first. Usage: coroutine_rule.py [files or folders...]; exits 1 and lists the
places that break the rule.
"""
import os
import re
import sys

SOURCES = ("core", "service", "platform", "tools", "host", "ui")

# What may stand right before `co_await` (after comments and strings are blanked).
ALLOWED_BEFORE = re.compile(
    r"""(?:^|[;{}]|\belse|\bco_return|\breturn|(?<![=!<>])=|\(void\)|"""
    r"""\b(?:if|while|switch)\s*\(\s*!?\s*\(?|"""
    r"""\b(?:if|while|switch)\s*\(\s*(?:const\s+)?auto\s*&{0,2}\s*(?:\[[^\]]*\]|\w+)\s*=)\s*$""")
# A statement guarded by a condition: `if (...) co_await op;`.
GUARDED_STATEMENT = re.compile(r"^\s*(?:if|while|for|else)\b.*\)\s*$")
# `Name{...}` with something inside; empty braces and plain integers have no destructor.
BRACED_TEMPORARY = re.compile(r"(?<!std::)(?<!std::u)\b(?!u?int\d+_t\b|size_t\b)[\w>]+\{(?!\s*\})")
# `Name{co_await ...` (a block's brace stands after a blank: `do {`, `) {`).
BRACED_INIT_OPEN = re.compile(r"[\w>]\{\s*$")


def blank_comments_and_strings(text):
    """Replaces comments and string/char literals by spaces, keeping line structure."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def operand(code, start):
    """The awaited expression: up to the `;` or the unmatched `)`/`,` that ends it."""
    depth = 0
    for j in range(start, len(code)):
        ch = code[j]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            if depth == 0:
                return code[start:j]
            depth -= 1
        elif (ch == ";" or ch == ",") and depth == 0:
            return code[start:j]
    return code[start:]


def problems(path):
    code = blank_comments_and_strings(open(path, encoding="utf-8", errors="replace").read())
    for m in re.finditer(r"\bco_await\b", code):
        line = code.count("\n", 0, m.start()) + 1
        statement_start = max(code.rfind(";", 0, m.start()), code.rfind("}", 0, m.start()),
                              code.rfind("{", 0, m.start()))
        before = code[statement_start + 1:m.start()]
        before = re.sub(r"\s+", " ", before)
        if BRACED_INIT_OPEN.search(code[:m.start()]):
            yield line, "co_await inside a braced initialiser"
        elif not ALLOWED_BEFORE.search(before) and not GUARDED_STATEMENT.match(before):
            yield line, "co_await inside a larger expression: name its result first"
        elif BRACED_TEMPORARY.search(operand(code, m.end())):
            yield line, "braced temporary in a co_await operand: make it a named local"
        elif "?" in operand(code, m.end()):
            yield line, "co_await operand with ?:"


def files(args):
    for arg in args or SOURCES:
        if os.path.isfile(arg):
            yield arg
        for root, _, names in os.walk(arg):
            for name in sorted(names):
                if name.endswith((".cpp", ".hpp")):
                    yield os.path.join(root, name)


def main():
    found = 0
    for path in files(sys.argv[1:]):
        for line, why in problems(path):
            print(f"{path}:{line}: {why}")
            found += 1
    if found:
        print(f"coroutine rule: {found} place(s) break it (see docs/architecture.md, Coroutines)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
