#!/usr/bin/python3
"""Runs the Linux and the Windows dibtool (the latter under Wine) over the same
files and requires the same answers: the same exit status, the same standard
output and error (line endings aside), and byte-identical files, PNG included
(the PNG writer deflates on several threads and must give the same bytes for
any number of them, on both targets).

  same_answers.py --linux-tool build/dibtool --windows-tool build-win/dibtool.exe
                  --wine-run cmake/wine-run.sh --work DIR [--fixture-writer EXE]
                  [--inputs DIR]... [--jobs N]

The inputs are every file under each --inputs folder and the fixture files that
--fixture-writer (the fuzz seed writer) builds from the test builders, and
pictures large enough for the PNG writer to cut into many chunks. Every
mismatch is printed; the exit status is 1 when there is any, 0 otherwise.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys

# Commands run on every input. OUT names the file a command writes, compared
# byte for byte; None: the command writes none.
COMMANDS = [
    ("info-json", ["info", "--json", "{in}"], None),
    ("info", ["info", "{in}"], None),
    ("dump", ["dump", "{in}"], None),
    ("dump-buffer-7", ["dump", "--buffer", "7", "{in}"], None),
    ("dump-bits-32", ["dump", "--bits", "32", "{in}"], None),
    ("convert-bmp", ["convert", "{in}", "out.bmp"], "out.bmp"),
    ("convert-png", ["convert", "{in}", "out.png"], "out.png"),
    ("convert-png-j1", ["convert", "-j", "1", "{in}", "out.png"], "out.png"),
    ("convert-bmp-8", ["convert", "--bits", "8", "{in}", "out.bmp"], "out.bmp"),
    ("convert-bmp-4", ["convert", "--bits", "4", "{in}", "out.bmp"], "out.bmp"),
    ("convert-bmp-1", ["convert", "--bits", "1", "{in}", "out.bmp"], "out.bmp"),
    ("convert-bmp-16", ["convert", "--bits", "16", "{in}", "out.bmp"], "out.bmp"),
    ("convert-rle8", ["convert", "--format", "bmp-rle", "--bits", "8", "{in}", "out.bmp"], "out.bmp"),
    ("convert-rle4", ["convert", "--format", "bmp-rle", "--bits", "4", "{in}", "out.bmp"], "out.bmp"),
    ("convert-os2", ["convert", "--format", "os2", "{in}", "out.bmp"], "out.bmp"),
    ("convert-os2v2", ["convert", "--format", "os2v2", "{in}", "out.bmp"], "out.bmp"),
    ("convert-ico", ["convert", "{in}", "out.ico"], "out.ico"),
    ("convert-cur-8", ["convert", "--bits", "8", "{in}", "out.cur"], "out.cur"),
    ("pages-list", ["pages", "list", "{in}"], None),
]

# Edits of a copy of each icon or cursor input; the edited file is compared.
EDITS = [
    ("pages-append", ["pages", "append", "edit.ico", "{in}"]),
    ("pages-insert-1", ["pages", "insert", "edit.ico", "1", "{in}", "--bits", "4"]),
    ("pages-replace-1", ["pages", "replace", "edit.ico", "1", "{in}"]),
    ("pages-delete-1", ["pages", "delete", "edit.ico", "1"]),
]


# The commands run on the large generated pictures: PNG on one thread and on several.
LARGE_COMMANDS = [c for c in COMMANDS if c[0] in ("convert-png", "convert-png-j1")]


def bitmap_file(width, height, bits, row_bytes, palette=b""):
    """A bottom-up Windows bitmap of `bits` (8 or 24) whose stored rows come from row_bytes(y)."""
    stride = (width * bits + 31) // 32 * 4
    data = b"".join(row_bytes(y).ljust(stride, b"\0") for y in range(height))
    offset = 14 + 40 + len(palette)
    header = b"BM" + (offset + len(data)).to_bytes(4, "little") + bytes(4) + offset.to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little")
    info += (1).to_bytes(2, "little") + bits.to_bytes(2, "little") + bytes(4) + len(data).to_bytes(4, "little")
    info += (2835).to_bytes(4, "little") * 2 + (len(palette) // 4).to_bytes(4, "little") + bytes(4)
    return header + info + palette + data


def large_pictures():
    """Name and bytes of pictures of many PNG chunks: noisy and flat bands in RGB, and a palette picture."""
    def noisy(y, width):
        return bytes(((x * 2654435761 ^ y * 40503) >> 7) & 0xFF for x in range(width * 3))

    def banded(y):
        return noisy(y, 1024) if (y // 40) % 2 == 0 else bytes([y % 7, 90, 20]) * 1024

    palette = b"".join(bytes([i, 255 - i, (i * 7) & 0xFF, 0]) for i in range(256))
    return [("generated_rgb_1024x700.bmp", bitmap_file(1024, 700, 24, banded)),
            ("generated_palette_2000x600.bmp",
             bitmap_file(2000, 600, 8, lambda y: bytes((x // 3 + y // 5) % 100 for x in range(2000)), palette))]


def is_icon_or_cursor(data):
    return len(data) >= 6 and data[0:2] == b"\0\0" and data[2:4] in (b"\1\0", b"\2\0")


def collect_inputs(args, inputs_dir):
    os.makedirs(inputs_dir, exist_ok=True)
    sources = []
    for folder in args.inputs:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.lower().endswith((".md", ".txt")):
                    continue
                path = os.path.join(root, name)
                label = os.path.relpath(path, folder).replace(os.sep, "_").replace(" ", "_")
                sources.append((os.path.basename(folder.rstrip("/")) + "_" + label, path))
    if args.fixture_writer:
        seeds = os.path.join(args.work, "fixture-seeds")
        shutil.rmtree(seeds, ignore_errors=True)
        subprocess.run([args.fixture_writer, seeds], check=True, stdout=subprocess.DEVNULL)
        info_seeds = os.path.join(seeds, "info")
        for name in sorted(os.listdir(info_seeds)):
            sources.append(("fixture_" + name.replace(".seed", ""), os.path.join(info_seeds, name)))
    inputs = []
    for label, data in large_pictures():
        with open(os.path.join(inputs_dir, label), "wb") as f:
            f.write(data)
        inputs.append(label)
    for label, path in sources:
        target = os.path.join(inputs_dir, label)
        shutil.copyfile(path, target)
        inputs.append(label)
    return inputs


def run(tool_command, arguments, directory):
    completed = subprocess.run(tool_command + arguments, cwd=directory, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return completed.returncode, completed.stdout.replace(b"\r\n", b"\n"), completed.stderr.replace(b"\r\n", b"\n")


def same_file(linux_path, windows_path):
    linux_there, windows_there = os.path.exists(linux_path), os.path.exists(windows_path)
    if linux_there != windows_there:
        return "written by only one of the two (linux: %s, windows: %s)" % (linux_there, windows_there)
    if not linux_there:
        return None
    with open(linux_path, "rb") as a, open(windows_path, "rb") as b:
        linux_bytes, windows_bytes = a.read(), b.read()
    if linux_bytes != windows_bytes:
        first = next((i for i in range(min(len(linux_bytes), len(windows_bytes)))
                      if linux_bytes[i] != windows_bytes[i]), min(len(linux_bytes), len(windows_bytes)))
        return "different bytes (sizes %d and %d, first difference at %d)" % (
            len(linux_bytes), len(windows_bytes), first)
    return None


def not_json_lines(output):
    """None when every line of `output` is one JSON object in valid UTF-8, else what is wrong."""
    for line in output.split(b"\n"):
        if not line:
            continue
        try:
            if not isinstance(json.loads(line.decode("utf-8", errors="strict")), dict):
                return "not an object: %r" % line[:200]
        except ValueError as error:
            return "%s: %r" % (error, line[:200])
    return None


def compare_case(args, tools, label, case, arguments, output, edit_source):
    """Runs one case on both targets, each in a folder of its own; returns the mismatches."""
    problems = []
    results = {}
    for target in ("linux", "windows"):
        directory = os.path.join(args.work, target, label, case)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        if edit_source:
            shutil.copyfile(edit_source, os.path.join(directory, "edit.ico"))
        input_path = os.path.join("..", "..", "..", "inputs", label)
        argv = [a.replace("{in}", input_path) for a in arguments]
        results[target] = run(tools[target], argv, directory)
    linux, windows = results["linux"], results["windows"]
    if "--json" in arguments or arguments[0] == "dump":
        for target in ("linux", "windows"):
            problem = not_json_lines(results[target][1])
            if problem:
                problems.append("%s %s: %s output is not JSON lines: %s" % (label, case, target, problem))
    for index, what in enumerate(("exit status", "standard output", "standard error")):
        if linux[index] != windows[index]:
            detail = ""
            if index > 0:
                detail = "\n    linux:   %r\n    windows: %r" % (linux[index][:300], windows[index][:300])
            else:
                detail = " (linux %d, windows %d)" % (linux[0], windows[0])
            problems.append("%s %s: %s differs%s" % (label, case, what, detail))
    if output:
        difference = same_file(os.path.join(args.work, "linux", label, case, output),
                               os.path.join(args.work, "windows", label, case, output))
        if difference:
            problems.append("%s %s: %s %s" % (label, case, output, difference))
    if not problems:
        for target in ("linux", "windows"):
            shutil.rmtree(os.path.join(args.work, target, label, case), ignore_errors=True)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--linux-tool", required=True)
    parser.add_argument("--windows-tool", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--fixture-writer")
    parser.add_argument("--inputs", action="append", default=[])
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    for tool in (args.linux_tool, args.windows_tool):
        if not os.path.exists(tool):
            print("missing %s: build both targets first (presets linux-i386 and windows-i686)" % tool)
            return 2
    args.work = os.path.abspath(args.work)
    shutil.rmtree(args.work, ignore_errors=True)
    inputs_dir = os.path.join(args.work, "inputs")
    inputs = collect_inputs(args, inputs_dir)
    tools = {"linux": [os.path.abspath(args.linux_tool)],
             "windows": [os.path.abspath(args.wine_run), os.path.abspath(args.windows_tool)]}

    cases = []
    for label in inputs:
        with open(os.path.join(inputs_dir, label), "rb") as f:
            data = f.read(6)
        for case, arguments, output in (LARGE_COMMANDS if label.startswith("generated_") else COMMANDS):
            cases.append((label, case, arguments, output, None))
        if is_icon_or_cursor(data):
            for case, arguments in EDITS:
                cases.append((label, case, arguments, "edit.ico", os.path.join(inputs_dir, label)))

    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(compare_case, args, tools, *case) for case in cases]
        for future in futures:
            problems.extend(future.result())
    for problem in problems:
        print("MISMATCH " + problem)
    print("%d inputs, %d cases on both targets, %d mismatches" % (len(inputs), len(cases), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
