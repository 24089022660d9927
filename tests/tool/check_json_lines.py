"""Parses every JSON line that the tool tests kept (tests/support/run_tool.h)
with Python's json reader: each line must be one JSON object in valid UTF-8.
The files are removed once all of them pass, so a later run checks only its own."""
import json
import os
import sys


def main():
    folder = sys.argv[1]
    names = sorted(n for n in os.listdir(folder) if n.endswith(".jsonl")) if os.path.isdir(folder) else []
    if not names:
        print("check_json_lines: no JSON output kept in %s: run the tool tests first" % folder)
        return 1
    problems = []
    lines = 0
    for name in names:
        with open(os.path.join(folder, name), "rb") as kept:
            data = kept.read()
        for number, line in enumerate(data.split(b"\n"), 1):
            if not line:
                continue
            lines += 1
            try:
                value = json.loads(line.decode("utf-8", errors="strict"))
                if not isinstance(value, dict):
                    raise ValueError("not an object")
            except ValueError as error:  # json's errors and bad UTF-8 are both ValueErrors
                problems.append("%s line %d: %s: %r" % (name, number, error, line[:200]))
    for problem in problems:
        print(problem)
    print("check_json_lines: %d lines in %d files, %d not valid" % (lines, len(names), len(problems)))
    if problems:
        return 1
    for name in names:
        os.remove(os.path.join(folder, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
