#!/usr/bin/python3
"""Every project include follows the direction of the flow.

The filter: interface <- detect <- load | save <- pages, with kernel/ (the
declarations of the kernel's services) beside interface/; only the entry
points (interface/*.cpp) reach up to the steps they forward to. The hosts
(the stand-in kernel, the tool, the tests, the fuzzers, the benchmarks) reach
the filter through interface/ and kernel/, the stand-in through its own
headers, and share code only through testkit/; the tests and the fuzzers may
also reach the filter's internal steps they exercise. Prints each include
against the direction and exits 1 when there is one.
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FILTER_STEPS = {"detect", "load", "save", "pages"}

# The folders each folder may include from, besides itself.
MAY_INCLUDE = {
    "interface": set(),
    "kernel": {"interface"},
    "detect": {"interface", "kernel"},
    "load": {"interface", "kernel", "detect"},
    "save": {"interface", "kernel", "detect"},
    "pages": {"interface", "kernel", "detect", "load", "save"},
    "standin": {"interface", "kernel"},
    "tool": {"interface", "kernel", "standin"},
    "testkit": {"interface", "kernel", "standin"},
    "tests": {"interface", "kernel", "standin", "testkit", "tool"} | FILTER_STEPS,
    "fuzz": {"interface", "kernel", "standin", "testkit"} | FILTER_STEPS,
    "bench": {"interface", "kernel", "standin", "testkit"},
    "examples": {"interface", "kernel", "standin"},
}
# The entry points forward to the step behind each operation.
ENTRY_POINTS_MAY_INCLUDE = {"kernel"} | FILTER_STEPS
# Include roots the build gives some of the hosts, tried after the including file's folder.
INCLUDE_ROOTS = [ROOT, ROOT / "tests", ROOT / "fuzz"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path: pathlib.Path) -> str:
    return path.relative_to(ROOT).parts[0]


def resolve(including: pathlib.Path, name: str):
    for base in [including.parent] + INCLUDE_ROOTS:
        candidate = (base / name).resolve()
        if candidate.is_file() and ROOT in candidate.parents:
            return candidate
    return None


def allowed(including: pathlib.Path, target: pathlib.Path) -> bool:
    source, destination = folder_of(including), folder_of(target)
    if source == destination:
        return True
    if source == "interface" and including.suffix == ".cpp":
        return destination in ENTRY_POINTS_MAY_INCLUDE
    return destination in MAY_INCLUDE.get(source, set())


def main() -> int:
    listed = subprocess.run(["git", "ls-files", "*.cpp", "*.h", "*.c"], cwd=ROOT, check=True,
                            capture_output=True, text=True).stdout.split()
    wrong = []
    for relative in listed:
        path = ROOT / relative
        if folder_of(path) not in MAY_INCLUDE:
            continue  # third_party and the like
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(path, match.group(1))
            if target is not None and not allowed(path, target):
                wrong.append(f"{relative}:{number}: includes {target.relative_to(ROOT)} "
                             f"against the direction ({folder_of(path)} may not include {folder_of(target)})")
    for line in wrong:
        print(line)
    if wrong:
        return 1
    print("includes: every include follows the direction of the flow")
    return 0


if __name__ == "__main__":
    sys.exit(main())
