#!/usr/bin/python3
"""Renders the cells written by screen_dump as a PNG, in xterm's colours.

Usage: tools/render_screen.py CELLS PNG    (needs Debian's python3-pil and fonts-dejavu-core)
"""
import sys

from PIL import Image, ImageDraw, ImageFont

# xterm's 16 colours, by palette index.
PALETTE = [
    (0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0),
    (0, 0, 238), (205, 0, 205), (0, 205, 205), (229, 229, 229),
    (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
DEFAULT_FG, DEFAULT_BG = PALETTE[7], PALETTE[0]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
CELL_W, CELL_H = 10, 20


def main(cells_path, png_path):
    font = ImageFont.truetype(FONT, 16)
    image = Image.new("RGB", (80 * CELL_W, 25 * CELL_H), DEFAULT_BG)
    draw = ImageDraw.Draw(image)
    with open(cells_path, encoding="utf-8") as cells:
        for line in cells:
            row, column, fg, bg, text = line.rstrip("\n").split(" ", 4)
            x, y = (int(column) - 1) * CELL_W, (int(row) - 1) * CELL_H
            fg, bg = int(fg), int(bg)
            draw.rectangle([x, y, x + CELL_W - 1, y + CELL_H - 1], fill=PALETTE[bg] if bg >= 0 else DEFAULT_BG)
            if text.strip():
                if text in BOXES or text == "▓":
                    draw_box(draw, text, x, y, PALETTE[fg] if fg >= 0 else DEFAULT_FG)
                else:
                    draw.text((x, y + 1), text, font=font, fill=PALETTE[fg] if fg >= 0 else DEFAULT_FG)
    image.save(png_path)


# Box characters: (horizontal arm: -1 left, +1 right, 2 both, 0 none; vertical arm likewise,
# -1 up, +1 down), and whether the line is double.
BOXES = {
    "═": (2, 0, True), "║": (0, 2, True), "╔": (1, 1, True), "╗": (-1, 1, True),
    "╚": (1, -1, True), "╝": (-1, -1, True), "─": (2, 0, False), "│": (0, 2, False),
    "┌": (1, 1, False), "┐": (-1, 1, False), "└": (1, -1, False), "┘": (-1, -1, False),
}


def draw_box(draw, char, x, y, colour):
    """Box and shade characters drawn to fill their cell, as a terminal does, so frames join."""
    right, bottom = x + CELL_W - 1, y + CELL_H - 1
    if char == "▓":
        for py in range(y, bottom + 1):
            for px in range(x, right + 1):
                if (px + py) % 4 != 0:
                    draw.point((px, py), fill=colour)
        return
    mx, my = x + CELL_W // 2, y + CELL_H // 2
    sx, sy, double = BOXES[char]
    for d in (-2, 2) if double else (0,):
        if sx == 2:
            draw.line([(x, my + d), (right, my + d)], fill=colour)
        elif sy == 2:
            draw.line([(mx + d, y), (mx + d, bottom)], fill=colour)
        else:  # a corner: each line turns at its own point, the inner one inside the outer
            cx, cy = mx + d * sx, my + d * sy
            draw.line([(cx, cy), (right if sx > 0 else x, cy)], fill=colour)
            draw.line([(cx, cy), (cx, bottom if sy > 0 else y)], fill=colour)


if __name__ == "__main__":
    main(*sys.argv[1:])
