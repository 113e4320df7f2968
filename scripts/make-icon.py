#!/usr/bin/env python3
"""Draws the installer's icon: a white down arrow on a blue disc, as 16, 32
and 48 pixel images at 4, 8 and 24 bits per pixel, written as one .ico file."""
import struct
import sys

COLORS = [(0, 0, 0), (0x1F, 0x4E, 0x9A), (0xFF, 0xFF, 0xFF), (0x6C, 0x9C, 0xE0)]  # RGB


def pixel(x, y, size):
    """Colour index at pixel (x, y); None is transparent."""
    u = (x + 0.5) / size * 2 - 1
    v = (y + 0.5) / size * 2 - 1  # top to bottom
    r = (u * u + v * v) ** 0.5
    if r > 0.97:
        return None
    if r > 0.84:
        return 3
    shaft = abs(u) < 0.16 and -0.6 < v < 0.15
    head = v >= 0.05 and v < 0.55 and abs(u) < (0.55 - v) * 0.95
    base = abs(u) < 0.5 and 0.62 < v < 0.72
    return 2 if (shaft or head or base) else 1


def image(size, bits):
    rows_xor, rows_and = [], []
    for y in reversed(range(size)):  # bottom-up
        line, mask = bytearray(), 0
        mask_bits = []
        indices = [pixel(x, y, size) for x in range(size)]
        if bits == 24:
            for i in indices:
                r, g, b = COLORS[i or 0]
                line += bytes((b, g, r))
        elif bits == 8:
            line += bytes(i or 0 for i in indices)
        else:
            for x in range(0, size, 2):
                line.append(((indices[x] or 0) << 4) | (indices[x + 1] or 0))
        line += b"\0" * (-len(line) % 4)
        rows_xor.append(bytes(line))
        mask_line = bytearray((size + 31) // 32 * 4)
        for x, i in enumerate(indices):
            if i is None:
                mask_line[x // 8] |= 0x80 >> (x % 8)
        rows_and.append(bytes(mask_line))
    colors = {4: 16, 8: 256, 24: 0}[bits]
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in
                       (COLORS + [(0, 0, 0)] * (colors - len(COLORS)))[:colors]) if colors else b""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, colors, 0)
    return header + palette + b"".join(rows_xor) + b"".join(rows_and), colors


def main(path):
    images = [(size, bits) + image(size, bits) for size in (16, 32, 48) for bits in (4, 8, 24)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data, colors in images:
        out += struct.pack("<BBBBHHII", size, size, colors if colors < 256 else 0, 0, 1, bits,
                           len(data), offset)
        offset += len(data)
    out += b"".join(data for _, _, data, _ in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
