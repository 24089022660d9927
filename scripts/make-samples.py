#!/usr/bin/env python3
"""Writes the project's sample files into a directory (default build/samples):
sample.bmp, a 48x32 8-bit run-length encoded Windows bitmap of colour bands,
and sample.ico, an icon file with a 16x16 and a 32x32 image, 4 bits per pixel."""
import os
import struct
import sys

PIXELS_PER_METRE_96_DPI = 3780


def info_header(width, height, bits, compression, image_size, colours, pixels_per_metre):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, image_size,
                       pixels_per_metre, pixels_per_metre, colours, 0)


def palette(count):
    # blue, green, red, reserved
    entries = b""
    for index in range(count):
        entries += bytes((index * 37 % 256, index * 91 % 256, index * 53 % 256, 0))
    return entries


def rle8_bitmap(width, height):
    # Each row: a run per colour band (encoded mode), then end of line; end of bitmap last.
    band = width // 4
    stream = b""
    for row in range(height):
        for column in range(4):
            stream += bytes((band, (row // 4 + column) % 16))
        stream += b"\x00\x00"
    stream = stream[:-2] + b"\x00\x01"
    colours = palette(16)
    offset = 14 + 40 + len(colours)
    header = info_header(width, height, 8, 1, len(stream), 16, PIXELS_PER_METRE_96_DPI)
    file_header = b"BM" + struct.pack("<IHHI", offset + len(stream), 0, 0, offset)
    return file_header + header + colours + stream


def icon_image(side):
    row_bytes = (4 * side + 31) // 32 * 4
    mask_row_bytes = (side + 31) // 32 * 4
    pixels = b""
    for y in range(side):
        row = bytearray(row_bytes)
        for x in range(0, side, 2):
            left, right = (x + y) % 16, (x + 1 + y) % 16
            row[x // 2] = left << 4 | right
        pixels += bytes(row)
    mask = bytes(mask_row_bytes) * side  # every pixel opaque
    # Icon images leave the resolution at 0, as icon files do.
    return info_header(side, 2 * side, 4, 0, len(pixels) + len(mask), 0, 0) + palette(16) + pixels + mask


def icon_file(sides):
    images = [icon_image(side) for side in sides]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for side, image in zip(sides, images):
        directory += struct.pack("<BBBBHHII", side, side, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "samples")
    os.makedirs(out_dir, exist_ok=True)
    for name, data in (("sample.bmp", rle8_bitmap(48, 32)), ("sample.ico", icon_file((16, 32)))):
        path = os.path.join(out_dir, name)
        with open(path, "wb") as out:
            out.write(data)
        print(f"wrote {path} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
