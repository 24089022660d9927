#!/usr/bin/env bash
# Every tracked C++ file is formatted by clang-format with the repository's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every C++ file matches .clang-format"
# Every project include follows the direction of the flow (scripts/check-includes.py).
/usr/bin/python3 scripts/check-includes.py
