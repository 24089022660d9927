#!/usr/bin/python3
"""The pictures of the whole-process comparisons, as 24-bit bottom-up BMPs.

  make-large-pictures.py noise SIDE OUT.bmp
      SIDE x SIDE noise that no PNG filter predicts and no match shortens,
      the same bytes on every run.
  make-large-pictures.py tiled PHOTO.bmp OUT.bmp
      4 x 4 tiles of a 24-bit picture (the benchmark's photograph): mirrored
      left-right, top-bottom and in their levels in turn, so that nothing
      repeats within deflate's 32 KiB window.

Both are written row by row, so that a picture of 805 MB needs no more memory
than a few rows.
"""
import random
import sys


def bmp_headers(width, height):
    stride = (width * 3 + 3) & ~3
    size = stride * height
    head = b"BM" + (54 + size).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little")
    info += (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4) + size.to_bytes(4, "little")
    info += (2835).to_bytes(4, "little") * 2 + bytes(8)
    return head + info


def noise(side, out):
    rows = random.Random(19)
    with open(out, "wb") as f:
        f.write(bmp_headers(side, side))
        padding = bytes(((side * 3 + 3) & ~3) - side * 3)
        for _ in range(side):
            f.write(rows.randbytes(side * 3) + padding)


def tiled(photo, out):
    data = open(photo, "rb").read()
    if data[:2] != b"BM" or int.from_bytes(data[28:30], "little") != 24:
        sys.exit(f"{photo}: not a 24-bit BMP")
    offset = int.from_bytes(data[10:14], "little")
    width, height = int.from_bytes(data[18:22], "little"), int.from_bytes(data[22:26], "little")
    stride = (width * 3 + 3) & ~3
    rows = [data[offset + y * stride:offset + y * stride + width * 3] for y in range(height)]
    side = 4 * width
    inverse = bytes(range(255, -1, -1))
    padding = bytes(((side * 3 + 3) & ~3) - side * 3)
    with open(out, "wb") as f:
        f.write(bmp_headers(side, 4 * height))
        for y in range(4 * height):
            tile, inside = divmod(y, height)
            row = rows[inside if tile % 2 == 0 else height - 1 - inside]
            mirrored = row[::-1]
            f.write(row + mirrored + row.translate(inverse) + mirrored.translate(inverse) + padding)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "noise" and sys.argv[2].isdigit():
        noise(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "tiled":
        tiled(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
