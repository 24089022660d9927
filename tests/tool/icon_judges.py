#!/usr/bin/python3
"""Icons and cursors made by `dibtool pages create`, judged by other readers.

The script draws its own pictures with Pillow (opaque, hard-masked and soft
alpha; 1 to 256 pixels; few colours and many), makes icon and cursor files of
them with the tool, writes every page with `dibtool convert --all-pages` and
checks that each reader sees every page with those pixels:

  peers    Pillow, ImageMagick (convert-im6.q16), gdk-pixbuf (through its
           Python binding, one page at a time) and icoutils (icotool -l, -x)
  windows  the system's icon functions under Wine (windows_icon_reader.exe:
           LoadImageW from the file and CreateIconFromResourceEx from the
           page's bytes, then GetIconInfo and GetDIBits), with the tool
           itself run under Wine

A pixel whose alpha is 0 has no colour: only its alpha is compared.
Exit status 0 when every page read back the same, 1 otherwise.

usage: icon_judges.py peers --tool DIBTOOL --work DIR
       icon_judges.py windows --tool DIBTOOL.EXE --wine-run wine-run.sh --reader READER.EXE --work DIR
                      [--linux-tool DIBTOOL]   (the files it makes must be the same bytes)
"""
import argparse
import io
import os
import re
import shutil
import struct
import subprocess
import sys

from PIL import Image, ImageDraw


# ---- pictures -----------------------------------------------------------------

def soft_logo(side):
    """A disc with a square inside, drawn four times larger and reduced: soft edges."""
    big = Image.new("RGBA", (side * 4, side * 4), (0, 0, 0, 0))
    draw = ImageDraw.Draw(big)
    draw.ellipse((side // 4, side // 4, side * 4 - side // 4, side * 4 - side // 4), fill=(30, 120, 220, 255))
    draw.rectangle((side * 3 // 2, side * 3 // 2, side * 5 // 2, side * 5 // 2), fill=(250, 200, 40, 255))
    return big.resize((side, side), Image.LANCZOS)


def hard_mask(side, colours):
    """`colours` opaque colours in stripes, every fifth pixel transparent."""
    image = Image.new("RGBA", (side, side))
    palette = [((n * 97 + 40) % 256, (n * 53 + 90) % 256, (n * 29 + 10) % 256) for n in range(colours)]
    image.putdata([(0, 0, 0, 0) if (x + 2 * y) % 5 == 0 else palette[(x + y) % colours] + (255,)
                   for y in range(side) for x in range(side)])
    return image


def gradient(side):
    """Many opaque colours."""
    image = Image.new("RGBA", (side, side))
    image.putdata([(x * 255 // max(side - 1, 1), y * 255 // max(side - 1, 1), (x * y) % 256, 255)
                   for y in range(side) for x in range(side)])
    return image


def two_colours(side):
    image = Image.new("RGBA", (side, side), (200, 30, 30, 255))
    ImageDraw.Draw(image).rectangle((side // 4, side // 4, side * 3 // 4, side * 3 // 4), fill=(20, 20, 160, 255))
    return image


def black_and_white(side):
    """A monochrome picture on a mask: black, white and transparent."""
    image = Image.new("RGBA", (side, side), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.polygon([(0, 0), (0, side - 1), (side // 2, side // 2)], fill=(255, 255, 255, 255), outline=(0, 0, 0, 255))
    return image


# Each made file: its name, the create options, and its inputs. Every page of
# a file has a size of its own, so that LoadImageW, which takes a size, finds it.
def made_files():
    return [
        ("favicon.ico", ["--sizes", "16,32,48"], {"logo256.png": soft_logo(256)}),
        ("app.ico", ["--sizes", "16,24,32,48,64,256"], {"logo256.png": soft_logo(256)}),
        ("bitmaps.ico", [], {"one.png": gradient(1), "two16.png": two_colours(16),
                             "mask24.png": hard_mask(24, 7), "mask32.png": hard_mask(32, 100),
                             "many48.png": gradient(48), "mono20.png": black_and_white(20)}),
        ("stored.ico", ["--store", "bitmap"], {"soft32.png": soft_logo(32)}),
        ("aspng.ico", ["--store", "png"], {"two20.png": two_colours(20), "mask40.png": hard_mask(40, 3)}),
        ("pointer.cur", ["--sizes", "32,48", "--hotspot", "5,9"], {"arrow64.png": hard_mask(64, 2)}),
        ("cursor.cur", ["--hotspot", "30,3"], {"mask32.png": hard_mask(32, 5), "mono16.png": black_and_white(16)}),
    ]


# ---- reading ------------------------------------------------------------------

def visible(mode_size_bytes):
    """RGBA bytes with the colour of every fully transparent pixel cleared."""
    size, data = mode_size_bytes
    out = bytearray(data)
    for i in range(0, len(out), 4):
        if out[i + 3] == 0:
            out[i:i + 3] = b"\0\0\0"
    return size, bytes(out)


def rgba_of(image):
    return visible((image.size, image.convert("RGBA").tobytes()))


def directory(path):
    with open(path, "rb") as f:
        data = f.read()
    kind, count = struct.unpack_from("<HH", data, 2)
    entries = []
    for n in range(count):
        width, height, _, _, word4, word6, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * n)
        entries.append({"width": width or 256, "height": height or 256, "words": (word4, word6),
                        "bytes": data[offset:offset + size], "png": data[offset:offset + 4] == b"\x89PNG"})
    return kind, entries


def one_page_file(kind, entry):
    """A file of one page with the page's bytes, for readers that take the best page only."""
    head = struct.pack("<HHH", 0, kind, 1)
    record = struct.pack("<BBBBHHII", entry["width"] % 256, entry["height"] % 256, 0, 0, entry["words"][0],
                         entry["words"][1], len(entry["bytes"]), 22)
    return head + record + entry["bytes"]


def pillow_pages(path, kind, entries):
    pages = {}
    for n, entry in enumerate(entries, 1):
        with Image.open(io.BytesIO(one_page_file(1, entry))) as image:
            image.load()
            pages[n] = rgba_of(image)
    return pages


def imagemagick_pages(path, kind, entries):
    pages = {}
    for n, entry in enumerate(entries, 1):
        raw = subprocess.run(["convert-im6.q16", f"{path}[{n - 1}]", "-depth", "8", "rgba:-"],
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
        pages[n] = visible(((entry["width"], entry["height"]), raw))
    return pages


def gdk_pixbuf_pages(path, kind, entries):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    from gi.repository import GLib
    pages = {}
    for n, entry in enumerate(entries, 1):
        loader = GdkPixbuf.PixbufLoader.new_with_type("ico")
        try:
            loader.write(one_page_file(kind, entry))
            loader.close()
        except GLib.Error as error:
            # gdk-pixbuf's icon loader decodes bitmap pages only.
            if not entry["png"]:
                raise
            NOTES.append(f"gdk-pixbuf: {path} page {n} (PNG): not read: {error.message}")
            continue
        pixbuf = loader.get_pixbuf()
        if not pixbuf.get_has_alpha():
            pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
        width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
        data = pixbuf.get_pixels()
        pages[n] = visible(((width, height), b"".join(data[y * stride:y * stride + 4 * width] for y in range(height))))
    return pages


def icotool_pages(path, kind, entries, work):
    listing = subprocess.run(["icotool", "-l", path], check=True, stdout=subprocess.PIPE, text=True).stdout
    lines = listing.splitlines()
    problems = []
    if len(lines) != len(entries):
        problems.append(f"icotool -l lists {len(lines)} pages, not {len(entries)}")
    for n, (line, entry) in enumerate(zip(lines, entries), 1):
        if f"--width={entry['width']} --height={entry['height']}" not in line:
            problems.append(f"icotool -l page {n}: {line}")
    folder = os.path.join(work, "icotool-" + os.path.basename(path))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(["icotool", "-x", "-o", folder, path], check=True)
    pages = {}
    for name in os.listdir(folder):
        index = int(re.search(r"_(\d+)_\d+x\d+x\d+\.png$", name).group(1))
        with Image.open(os.path.join(folder, name)) as image:
            pages[index] = rgba_of(image)
    return pages, problems


def windows_pages(args, path, entries, work):
    folder = os.path.join(work, "windows-" + os.path.basename(path))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # The whole path: LoadImageW looks for a bare name beside the program first.
    output = run([args.wine_run, args.reader, os.path.join(work, path), folder], work).stdout
    pages = {"file": {}, "bytes": {}}
    lines = {}
    for line in output.splitlines():
        found = re.match(r"page (\d+) (file|bytes): (.*)$", line.strip())
        if not found:
            continue
        n, way, text = int(found.group(1)), found.group(2), found.group(3)
        lines[(n, way)] = text
        size = re.match(r"(\d+) x (\d+) hotspot (\d+),(\d+)", text)
        if size:
            with open(os.path.join(folder, f"page{n}-{way}.rgba"), "rb") as f:
                pages[way][n] = (visible(((int(size.group(1)), int(size.group(2))), f.read())),
                                 (int(size.group(3)), int(size.group(4))))
    return pages, lines


# ---- the run ------------------------------------------------------------------

def run(command, cwd):
    completed = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, timeout=300)
    if completed.returncode != 0:
        raise SystemExit(f"{' '.join(command)}: exit status {completed.returncode}\n{completed.stderr}")
    return completed


# What a reader can't read by its own design, said for each page it skips.
NOTES = []


def compare(reader, path, expected, actual, failures, skipped=()):
    for n, want in expected.items():
        if n in skipped:
            continue
        got = actual.get(n)
        if got is None:
            failures.append(f"{reader}: {path} page {n}: not read")
        elif got[0] != want[0]:
            failures.append(f"{reader}: {path} page {n}: {got[0]}, not {want[0]}")
        elif got[1] != want[1]:
            differing = sum(1 for i in range(0, len(want[1]), 4) if want[1][i:i + 4] != got[1][i:i + 4])
            failures.append(f"{reader}: {path} page {n}: {differing} of {len(want[1]) // 4} pixels differ")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("judges", choices=["peers", "windows"])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run")
    parser.add_argument("--reader")
    parser.add_argument("--linux-tool", help="windows: also make each file with this tool; the bytes must agree")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tool = [os.path.abspath(args.tool)]
    if args.judges == "windows":
        args.wine_run = os.path.abspath(args.wine_run)
        args.reader = os.path.abspath(args.reader)
        tool = [args.wine_run] + tool
    failures = []
    pages_judged = 0
    for name, options, inputs in made_files():
        for input_name, picture in inputs.items():
            picture.save(os.path.join(work, input_name))
        run(tool + ["pages", "create", name] + list(inputs) + options, work)
        if args.judges == "windows" and args.linux_tool:
            run([os.path.abspath(args.linux_tool), "pages", "create", "linux-" + name] + list(inputs) + options, work)
            with open(os.path.join(work, name), "rb") as made, open(os.path.join(work, "linux-" + name), "rb") as linux:
                if made.read() != linux.read():
                    failures.append(f"{name}: the Windows and the Linux tool made different bytes")
        stem = os.path.splitext(name)[0]
        run(tool + ["convert", "--all-pages", name, "-o", stem + "-pages"], work)
        kind, entries = directory(os.path.join(work, name))
        expected = {}
        for n in range(1, len(entries) + 1):
            with Image.open(os.path.join(work, stem + "-pages", f"{stem}-page{n}.png")) as image:
                expected[n] = rgba_of(image)
        pages_judged += len(entries)
        path = os.path.join(work, name)
        if args.judges == "peers":
            compare("Pillow", name, expected, pillow_pages(path, kind, entries), failures)
            compare("ImageMagick", name, expected, imagemagick_pages(path, kind, entries), failures)
            png_pages = [n for n, entry in enumerate(entries, 1) if entry["png"]]
            compare("gdk-pixbuf", name, expected, gdk_pixbuf_pages(path, kind, entries), failures, png_pages)
            icotool, problems = icotool_pages(path, kind, entries, work)
            failures += problems
            compare("icotool -x", name, expected, icotool, failures)
            continue
        pages, lines = windows_pages(args, name, entries, work)
        for way in ("file", "bytes"):
            for n, entry in enumerate(entries, 1):
                print(f"{name} page {n} ({'PNG' if entry['png'] else 'bitmap'}) {way}: {lines.get((n, way), 'no line')}")
            compare(f"Windows ({way})", name, expected, {n: got[0] for n, got in pages[way].items()}, failures)
            if kind == 2:
                for n, entry in enumerate(entries, 1):
                    if n in pages[way] and pages[way][n][1] != entry["words"]:
                        failures.append(f"Windows ({way}): {name} page {n}: hot spot {pages[way][n][1]}, "
                                        f"not {entry['words']}")
    for note in NOTES:
        print("NOTE " + note)
    for failure in failures:
        print("FAIL " + failure)
    print(f"{args.judges}: {pages_judged} pages judged, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
