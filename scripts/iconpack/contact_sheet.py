#!/usr/bin/env python3
"""A contact sheet of an icon pack's SVG sources: every picture at 48 and at 16 px with its id,
on white, as one SVG (the render script turns it into a PNG to look at).

Usage: contact_sheet.py SOURCE_FOLDER OUTPUT_SVG
"""

import pathlib
import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    files = sorted(pathlib.Path(sys.argv[1]).glob("*.svg"))
    columns, cell_w, cell_h = 8, 150, 80
    rows = (len(files) + columns - 1) // columns
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{columns * cell_w}" height="{rows * cell_h}">',
             f'<rect width="100%" height="100%" fill="#ffffff"/>']
    for n, file in enumerate(files):
        x, y = (n % columns) * cell_w + 8, (n // columns) * cell_h + 6
        text = file.read_text(encoding="utf-8")
        view = re.search(r'viewBox="([^"]+)"', text).group(1)
        body = text[text.index(">") + 1:text.rindex("</svg>")]
        # The central part of a margined picture is what the program shows.
        vx, vy, vw, _ = (float(v) for v in view.split())
        if vw > 24:
            view = "0 0 24 24"
        for size, dx in ((48, 0), (16, 56)):
            parts.append(f'<svg x="{x + dx}" y="{y}" width="{size}" height="{size}" viewBox="{view}">{body}</svg>')
        parts.append(f'<text x="{x}" y="{y + 66}" font-family="DejaVu Sans" font-size="10">{file.stem}</text>')
    parts.append("</svg>")
    pathlib.Path(sys.argv[2]).write_text("\n".join(parts), encoding="utf-8")


if __name__ == "__main__":
    main()
