#!/usr/bin/env python3
"""Draws the program's two logo pictures as Windows bitmaps: 101.bmp, the crest (70 x 120, 256
colours), and 102.bmp, the institution's banner (350 x 120, 16 colours). Run it in this folder."""
import struct


def write_bmp(path, width, height, bits, palette, pixel):
    """pixel(x, y) gives the palette index of the pixel at column x, row y (row 0 at the top)."""
    row_bytes = ((width * bits + 31) // 32) * 4
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up, as the format stores them
        row = bytearray(row_bytes)
        for x in range(width):
            index = pixel(x, y)
            if bits == 8:
                row[x] = index
            else:  # 4 bits: the high nibble is the left pixel
                if x % 2 == 0:
                    row[x // 2] |= index << 4
                else:
                    row[x // 2] |= index
        rows.append(bytes(row))
    colours = 1 << bits
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    table += b"\0" * (4 * colours - len(table))
    offset = 14 + 40 + len(table)
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, colours, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + data)


WHITE, RED, GREEN, BLUE, GOLD, BLACK = 0, 1, 2, 3, 4, 5
PALETTE = [(255, 255, 255), (200, 16, 46), (0, 122, 51), (0, 56, 147), (212, 175, 55), (0, 0, 0)]


def crest(x, y):
    """A shield split in two: red and white stripes on the left, a gold key on blue on the right,
    under a small gold crown."""
    if y < 22:  # crown: a band with three points
        if 14 <= y < 22 and 12 <= x < 58:
            return GOLD
        for peak in (16, 35, 54):
            if y >= 4 + 2 * abs(x - peak) and abs(x - peak) <= 5:
                return GOLD
        return WHITE
    top, bottom, left, right = 24, 116, 6, 64
    if not (left <= x < right and top <= y < bottom):
        return WHITE
    # the lower half narrows to a point
    if y > 80:
        inset = (y - 80) * 29 // 36
        if x < left + inset or x >= right - inset:
            return WHITE
    if x in (left, right - 1) or y == top or (y > 80 and (x <= left + (y - 80) * 29 // 36 + 1 or
                                                       x >= right - 2 - (y - 80) * 29 // 36)):
        return BLACK
    mid = (left + right) // 2
    if x == mid:
        return BLACK
    if x < mid:
        return RED if ((y - top) // 11) % 2 == 0 else WHITE
    cx = (mid + right) // 2
    d2 = (x - cx) ** 2 + (y - 50) ** 2
    if 16 <= d2 <= 64:
        return GOLD  # the key's bow
    if abs(x - cx) <= 1 and 58 <= y <= 96:
        return GOLD  # its shaft
    if cx + 2 <= x <= cx + 7 and (84 <= y <= 86 or 90 <= y <= 92):
        return GOLD  # its bit
    return BLUE


BANNER = [(255, 255, 255), (0, 56, 147), (212, 175, 55), (0, 0, 0), (200, 16, 46), (0, 122, 51)]
B_WHITE, B_BLUE, B_GOLD, B_BLACK, B_RED, B_GREEN = range(6)

# 5 x 7 letters for the word "HARVONDA"
LETTERS = {
    "H": ["X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
    "D": ["XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."],
}


def banner(x, y):
    """A blue round emblem with a gold ring and a gold columned building, the word HARVONDA in
    large letters and a tricolour rule underneath."""
    cx, cy = 58, 60
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    if d2 <= 48 ** 2:
        if 40 ** 2 <= d2 <= 44 ** 2:
            return B_GOLD
        dx, dy = x - cx, y - cy
        if -26 <= dy <= -14 and abs(dx) <= 24 - (dy + 26) * 0 and abs(dx) <= (dy + 26) * 2:
            return B_GOLD  # pediment
        if -12 <= dy <= -9 and abs(dx) <= 24:
            return B_GOLD  # architrave
        if -8 <= dy <= 16 and abs(dx) <= 22 and (dx + 22) % 9 < 4:
            return B_GOLD  # four columns
        if 17 <= dy <= 22 and abs(dx) <= 26:
            return B_GOLD  # steps
        return B_BLUE
    scale = 4
    word = "HARVONDA"
    left, top = 122, 30
    col = (x - left) // scale
    row = (y - top) // scale
    if x >= left and y >= top and row < 7:
        letter, within = divmod(col, 6)
        if letter < len(word) and within < 5 and LETTERS[word[letter]][row][within] == "X":
            return B_BLACK
    if 70 <= y < 74 and 122 <= x < 314:
        return (B_RED, B_WHITE, B_GREEN)[(x - 122) * 3 // 192]
    if y in (69, 74) and 122 <= x < 314:
        return B_BLACK
    if 80 <= y < 84 and 122 <= x < 314:
        return B_BLUE
    return B_WHITE


if __name__ == "__main__":
    write_bmp("101.bmp", 70, 120, 8, PALETTE, crest)
    write_bmp("102.bmp", 350, 120, 4, BANNER, banner)
