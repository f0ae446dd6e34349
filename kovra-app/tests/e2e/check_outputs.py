#!/usr/bin/python3
"""The files that the scripted runs of run_all_demos.sh wrote, read back by other programs.

  check_outputs.py --root DIR --build DIR --server URL     (on $DISPLAY when set, else under xvfb-run)

DIR/words/WORD/work is the working folder of the run of WORD. Designs are reopened by the
program itself (--open FILE --screenshot) and must come whole from their cache, with the volumes
the engine gives them when the recipe is evaluated anew and the ones of the model's dimensions;
meshes are read by the engine's STL reader and by admesh, the 3MF package by lib3mf, the SVG
drawing is compared byte for byte. A file whose word did not run (or still waits for its scripted
run) is left out; every other difference is printed and makes the exit status 1.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from xml.etree import ElementTree

# The demo model: a 40 × 20 × 10 block, one vertical edge rounded with radius 2 and a hole of
# diameter 6 through it; the last fillet (radius 50) fails, so its step has no cached output.
DEMO_MODEL_VOLUME = 40 * 20 * 10 - (4 - math.pi) * 10 - math.pi * 3 * 3 * 10

# (word, file in its "out", steps taken from the cache, steps evaluated again, volume of each body)
DESIGNS = [
    ("integrace", "app_int_demo.kovra", 5, 1, [DEMO_MODEL_VOLUME]),
    ("zalozky", "e2e_drzak.kovra", 5, 1, [DEMO_MODEL_VOLUME]),
]

SVG_SIZE = 308

failures = []


def fail(text):
    failures.append(text)
    print("FAIL " + text)


def check(args, what):
    """The checker's lines, split into words; a failed read is reported and gives []."""
    done = subprocess.run([str(args.checker), what[0], str(what[1])], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{what[1]}: {done.stdout.strip()} {done.stderr.strip()}")
        return []
    return [line.split() for line in done.stdout.splitlines()]


def admesh(path):
    """Size, facet count and number of parts as admesh reports them."""
    text = subprocess.run(["admesh", str(path)], capture_output=True, text=True).stdout
    size = {}
    for axis in "XYZ":
        m = re.search(rf"Min {axis} = *(-?[0-9.]+), Max {axis} = *(-?[0-9.]+)", text)
        if m:
            size[axis] = (float(m.group(1)), float(m.group(2)))
    facets = re.search(r"Number of facets *: *([0-9]+)", text)
    parts = re.search(r"Number of parts *: *([0-9]+)", text)
    return size, int(facets.group(1)) if facets else None, int(parts.group(1)) if parts else None


def out_file(args, word, name):
    path = args.root / "words" / word / "work" / "out" / name
    if not (args.root / "results" / word).exists():
        return None  # the word did not run
    if not path.exists():
        fail(f"{word}: chybí out/{name}")
        return None
    return path


def near(a, b, tolerance):
    return abs(a - b) <= tolerance


def check_design(args, word, name, cached, evaluated, volumes):
    path = out_file(args, word, name)
    if path is None:
        return
    # Reopened by the program as a user opens it, in a fresh folder with the file under "out".
    with tempfile.TemporaryDirectory(dir=args.root) as folder:
        folder = Path(folder)
        for sub in ("home", "data", "config", "work/out"):
            (folder / sub).mkdir(parents=True)
        shutil.copy(path, folder / "work" / "out" / name)
        env = dict(os.environ, HOME=str(folder / "home"), XDG_DATA_HOME=str(folder / "data"),
                   XDG_CONFIG_HOME=str(folder / "config"), KOVRA_SERVER=args.server,
                   LIBGL_ALWAYS_SOFTWARE="1", DBUS_SESSION_BUS_ADDRESS="")
        shot = args.root / "shots" / f"open-{word}.png"
        # On the display the runner gives, else under a server of its own.
        display = [] if os.environ.get("DISPLAY") else ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"]
        run = subprocess.run(["timeout", "-k", "10", "300", *display, str(args.program), "--open", f"out/{name}",
                              "--screenshot", str(shot)],
                             cwd=folder / "work", env=env, capture_output=True, text=True)
        opened = f"Otevřeno out/{name}: z mezipaměti {cached} kroků, přepočítáno {evaluated}"
        if run.returncode != 0 or opened not in run.stderr or "snimek ulozen:" not in run.stderr:
            fail(f"{word}: otevření out/{name} (exit {run.returncode}), čekáno '{opened}':\n{run.stderr[-3000:]}")
    # The bodies as the file's cache gives them, and as the recipe gives them anew.
    lines = check(args, ("kovra", path))
    if not lines:
        return
    reopened = [line for line in lines if line[0] == "opened"]
    if reopened != [["opened", str(cached), str(evaluated)]]:
        fail(f"{word}: {name} otevřen jako {reopened}, čekáno {cached} z mezipaměti, {evaluated} znovu")
    from_cache = [(line[1], line[2]) for line in lines if line[0] == "cached"]
    fresh = [(line[1], line[2]) for line in lines if line[0] == "fresh"]
    if [body for body, _ in from_cache] != [body for body, _ in fresh]:
        fail(f"{word}: tělesa z mezipaměti {from_cache} a znovu spočtená {fresh} se liší")
        return
    if len(from_cache) != len(volumes):
        fail(f"{word}: {len(from_cache)} těles, čekáno {len(volumes)}")
        return
    for (body, saved), (_, anew), truth in zip(from_cache, fresh, volumes):
        if saved == "none" or anew == "none":
            fail(f"{word}: těleso {body} bez objemu ({saved}, {anew})")
        elif not near(float(saved), float(anew), 1e-6 * truth) or not near(float(saved), truth, 1e-3):
            fail(f"{word}: objem tělesa {body}: v souboru {saved}, znovu {anew}, čekáno {truth:.6f}")


def check_stl(args, path, z_extent=None, solids=None, x_range=None):
    """A mesh file through the engine's reader and through admesh, which must agree."""
    lines = check(args, ("stl", path))
    if not lines:
        return
    _, triangles, parts, *box = lines[0]
    box = [float(v) for v in box]
    size, facets, admesh_parts = admesh(path)
    if facets != int(triangles):
        fail(f"{path.name}: {triangles} trojúhelníků, admesh {facets}")
    for i, axis in enumerate("XYZ"):
        if axis not in size or not near(size[axis][0], box[i], 1e-3) or not near(size[axis][1], box[3 + i], 1e-3):
            fail(f"{path.name}: rozměr {axis} {box[i]}..{box[3 + i]}, admesh {size.get(axis)}")
    if z_extent is not None and not near(box[5] - box[2], z_extent, 1e-3):
        fail(f"{path.name}: výška {box[5] - box[2]}, čekáno {z_extent}")
    if solids is not None and (int(parts) != solids or admesh_parts != solids):
        fail(f"{path.name}: {parts} kusů (admesh {admesh_parts}), čekáno {solids}")
    if x_range is not None and not (near(box[0], x_range[0], 1e-3) and near(box[3], x_range[1], 1e-3)):
        fail(f"{path.name}: x {box[0]}..{box[3]}, čekáno {x_range[0]}..{x_range[1]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    args.root, args.build = args.root.resolve(), args.build.resolve()
    args.program = args.build / "kovra-app" / "kovra"
    args.checker = args.build / "kovra-app" / "kovra_e2e_check"

    for design in DESIGNS:
        check_design(args, *design)

    # The three variants of the sample cube, 32, 40 and its own 20 mm high, in file name order.
    folder = out_file(args, "stl-varianty", "e2d_varianty")
    if folder is not None:
        files = sorted(folder.iterdir())
        if len(files) != 3:
            fail(f"stl-varianty: {len(files)} souborů v out/e2d_varianty, čekány 3")
        for path, height in zip(files, (32, 40, 20)):
            check_stl(args, path, z_extent=height, solids=1)

    # Two cubes of 20 mm, the second 25 mm along x from the first.
    path = out_file(args, "stl-export", "e2d_export_2kusy.stl")
    if path is not None:
        check_stl(args, path, z_extent=20, solids=2, x_range=(0, 45))

    # The sample cube of the integration run cut by a box from 0.123 mm above its mid-height up:
    # its lower part, 10.123 mm high, in one solid.
    path = out_file(args, "integrace-stl", "integrace_stl.stl")
    if path is not None:
        check_stl(args, path, z_extent=10.123, solids=1)

    # The sample cube and its mirror image about x = 23, as one mesh object.
    path = out_file(args, "stl-import", "e2d_demo.3mf")
    if path is not None:
        lines = check(args, ("3mf", path))
        objects = [line for line in lines if line[0] == "object"]
        if len(objects) != 1:
            fail(f"stl-import: {len(objects)} objektů v e2d_demo.3mf, čekán 1")
        else:
            box = [float(v) for v in objects[0][3:]]
            if any(not near(a, b, 1e-4) for a, b in zip(box, (0, 0, 0, 46, 20, 20))) or int(objects[0][2]) < 24:
                fail(f"stl-import: objekt {objects[0][1:]}, čekáno 0 0 0 .. 46 20 20")

    # The drawing: five lines, the root in the SVG namespace holding a rectangle, a circle and a
    # path, as any XML reader sees it.
    path = out_file(args, "vlozit-svg", "e3g4_demo.svg")
    if path is not None:
        data = path.read_bytes()
        lines = len(data.split(b"\n"))
        if len(data) != SVG_SIZE or lines != 5:
            fail(f"vlozit-svg: e3g4_demo.svg má {len(data)} bajtů a {lines} řádků, čekáno {SVG_SIZE} a 5")
        try:
            root = ElementTree.fromstring(data)
            shapes = [child.tag for child in root]
        except ElementTree.ParseError as e:
            root, shapes = None, [str(e)]
        svg = "{http://www.w3.org/2000/svg}"
        if root is None or root.tag != svg + "svg" or shapes != [svg + "rect", svg + "circle", svg + "path"]:
            fail(f"vlozit-svg: e3g4_demo.svg obsahuje {shapes}")

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
