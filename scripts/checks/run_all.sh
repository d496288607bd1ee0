#!/usr/bin/env bash
# The tree's standing checks: layers, the coroutine rule, paths named in the docs, the
# interface's look kept in its theme, layout.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
status=0
python3 scripts/checks/layers.py || status=1
python3 scripts/checks/layers_test.py || status=1
python3 scripts/checks/coroutine_rule.py || status=1
python3 scripts/checks/doc_paths.py || status=1
python3 scripts/checks/theme_literals.py || status=1
python3 scripts/checks/theme_literals.py --self-test >/dev/null || status=1
bash scripts/checks/format.sh || status=1
[ "$status" -eq 0 ] && echo "checks: layers, coroutine rule, doc paths, theme and layout hold"
exit "$status"
