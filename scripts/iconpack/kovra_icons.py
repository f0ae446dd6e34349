#!/usr/bin/env python3
"""Writes the SVG sources of the icon pack "kovra", one file per icon id.

Every picture is drawn on a 24 × 24 grid with one palette (the painted icons' blue, grey and
orange with their light fills) and one stroke width, so the pack reads as one set at the tool
bar's size and at 16 px in menus. The sketch tools and constraints are drawn from the central
0.2–0.8 of their image, so their files carry that margin (a 40-unit canvas around the grid);
the few ids the program draws whole are listed in WHOLE.

Usage: kovra_icons.py OUTPUT_FOLDER
"""

import math
import pathlib
import sys

ACCENT = "#2b7cd3"
BASE = "#606670"
HIGH = "#e88a1a"
LIGHT = "#c8d4e2"
PALE = "#e6ecf3"
SHADE = "#a8b8cc"
WHITE = "#ffffff"
PLANE = "#f6d29c"
SECTION = "#e8b27a"
RULER = "#f3d96b"
FOLDER = "#f2c96b"
FOLDER_LINE = "#b88a2a"

SW = 1.75  # the one stroke width, in grid units
DOT = 2.1  # radius of a handle point
DASH = "2.2 1.8"

# Sketch ids whose pictures the program draws from the whole image.
WHOLE = {"c_equal", "c_smooth", "sk_finish", "sk_project", "c_symmetric", "sk_construction"}


def central(icon_id):
    return (icon_id.startswith("sk_") or icon_id.startswith("c_")) and icon_id not in WHOLE


def f(v):
    return f"{v:.2f}".rstrip("0").rstrip(".")


def pts(points):
    return " ".join(f"{f(x)},{f(y)}" for x, y in points)


def stroke_attrs(c, w, dash):
    s = f' stroke="{c}" stroke-width="{f(w)}" stroke-linecap="round" stroke-linejoin="round"'
    if dash:
        s += f' stroke-dasharray="{dash}"'
    return s


# --- shapes -------------------------------------------------------------------------------------


def line(x1, y1, x2, y2, c=ACCENT, w=SW, dash=None):
    return f'<line x1="{f(x1)}" y1="{f(y1)}" x2="{f(x2)}" y2="{f(y2)}"{stroke_attrs(c, w, dash)}/>'


def polyline(points, c=ACCENT, w=SW, dash=None):
    return f'<polyline points="{pts(points)}" fill="none"{stroke_attrs(c, w, dash)}/>'


def polygon(points, fill="none", c=BASE, w=SW, dash=None):
    edge = stroke_attrs(c, w, dash) if c else ""
    return f'<polygon points="{pts(points)}" fill="{fill}"{edge}/>'


def rect(x, y, w_, h, fill="none", c=BASE, r=0, w=SW, dash=None):
    edge = stroke_attrs(c, w, dash) if c else ""
    return f'<rect x="{f(x)}" y="{f(y)}" width="{f(w_)}" height="{f(h)}" rx="{f(r)}" fill="{fill}"{edge}/>'


def circle(cx, cy, r, fill="none", c=ACCENT, w=SW, dash=None):
    edge = stroke_attrs(c, w, dash) if c else ""
    return f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}" fill="{fill}"{edge}/>'


def ellipse(cx, cy, rx, ry, fill="none", c=BASE, w=SW, dash=None):
    edge = stroke_attrs(c, w, dash) if c else ""
    return f'<ellipse cx="{f(cx)}" cy="{f(cy)}" rx="{f(rx)}" ry="{f(ry)}" fill="{fill}"{edge}/>'


def path(d, c=ACCENT, fill="none", w=SW, dash=None):
    edge = stroke_attrs(c, w, dash) if c else ""
    return f'<path d="{d}" fill="{fill}"{edge}/>'


def dot(x, y, c=HIGH, r=DOT):
    return circle(x, y, r, fill=c, c=None)


def arc_points(cx, cy, r, a0, a1, n=24):
    """Points on a circle, angles in degrees, growing angles turn counter-clockwise on screen."""
    out = []
    for k in range(n + 1):
        a = math.radians(a0 + (a1 - a0) * k / n)
        out.append((cx + r * math.cos(a), cy - r * math.sin(a)))
    return out


def arc(cx, cy, r, a0, a1, c=ACCENT, w=SW, dash=None):
    return polyline(arc_points(cx, cy, r, a0, a1), c, w, dash)


def head(x1, y1, x2, y2, c, size=3.6):
    ang = math.atan2(y2 - y1, x2 - x1)
    back = (x2 - size * math.cos(ang), y2 - size * math.sin(ang))
    nx, ny = -math.sin(ang) * size * 0.6, math.cos(ang) * size * 0.6
    return polygon([(x2, y2), (back[0] + nx, back[1] + ny), (back[0] - nx, back[1] - ny)], fill=c, c=c, w=0.8)


def arrow(x1, y1, x2, y2, c=ACCENT, w=SW, size=3.6):
    ang = math.atan2(y2 - y1, x2 - x1)
    sx, sy = x2 - size * 0.8 * math.cos(ang), y2 - size * 0.8 * math.sin(ang)
    return line(x1, y1, sx, sy, c, w) + head(x1, y1, x2, y2, c, size)


def arc_arrow(cx, cy, r, a0, a1, c=ACCENT, w=SW):
    p = arc_points(cx, cy, r, a0, a1)
    return polyline(p[:-2], c, w) + head(p[-3][0], p[-3][1], p[-1][0], p[-1][1], c)


# --- shared parts -------------------------------------------------------------------------------


def cube(x=12, y=12, s=9, top=PALE, left=LIGHT, right=SHADE, c=BASE, w=1.2):
    """An isometric cube centred on (x, y) with half width s."""
    h = s * 0.5
    t = [(x - s, y - h), (x, y - 2 * h), (x + s, y - h), (x, y)]
    l_ = [(x - s, y - h), (x, y), (x, y + 2 * h + 1), (x - s, y + h + 1)]
    r_ = [(x, y), (x + s, y - h), (x + s, y + h + 1), (x, y + 2 * h + 1)]
    return polygon(t, top, c, w) + polygon(l_, left, c, w) + polygon(r_, right, c, w)


def slab(x0, y0, x1, y1, skew=4, fill=LIGHT, c=BASE, w=1.2):
    """A flat parallelogram seen from above and in front."""
    return polygon([(x0 + skew, y0), (x1, y0), (x1 - skew, y1), (x0, y1)], fill, c, w)


def plane(x0, y0, x1, y1, skew=5, fill=PLANE, c=HIGH, w=1.2):
    return slab(x0, y0, x1, y1, skew, fill, c, w)


def sheet(x0=5, y0=2.5, x1=19, y1=21.5, fold=5, fill=WHITE):
    return polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)], fill, BASE, 1.3) + polyline(
        [(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], BASE, 1.3
    )


def mesh(x0=3, y0=20, x1=21, top=(12, 4), fill=LIGHT):
    """A faceted triangle, the picture of a triangle mesh."""
    a, b, t = (x0, y0), (x1, y0), top
    m = ((a[0] + t[0]) / 2, (a[1] + t[1]) / 2)
    n = ((b[0] + t[0]) / 2, (b[1] + t[1]) / 2)
    o = ((a[0] + b[0]) / 2, y0)
    return (
        polygon([a, b, t], fill, BASE, 1.3)
        + polyline([m, n, o, m], BASE, 1.0)
    )


def block(x, y, w_, h, fill=LIGHT, c=BASE, r=1, w=1.3):
    return rect(x, y, w_, h, fill, c, r, w)


def pencil(x0, y0, x1, y1, c=HIGH):
    """A pencil from its tip (x0, y0) to its end (x1, y1)."""
    ang = math.atan2(y1 - y0, x1 - x0)
    nx, ny = -math.sin(ang) * 1.6, math.cos(ang) * 1.6
    tx, ty = x0 + 3 * math.cos(ang), y0 + 3 * math.sin(ang)
    body = [(tx + nx, ty + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (tx - nx, ty - ny)]
    return polygon(body, c, c, 0.8) + polygon([(x0, y0), (tx + nx, ty + ny), (tx - nx, ty - ny)], BASE, BASE, 0.8)


def gear(cx=12, cy=12, r=5.2, c=BASE):
    out = circle(cx, cy, r, fill="none", c=c, w=2.2)
    for k in range(8):
        a = math.radians(45 * k)
        out += line(cx + r * math.cos(a), cy + r * math.sin(a), cx + (r + 3.4) * math.cos(a),
                    cy + (r + 3.4) * math.sin(a), c, 2.6)
    return out + circle(cx, cy, 1.6, fill=c, c=None)


def folder(x0=3, y0=6, x1=21, y1=20):
    return polygon([(x0, y0), (x0 + 6, y0), (x0 + 8, y0 + 2), (x1, y0 + 2), (x1, y1), (x0, y1)], FOLDER,
                   FOLDER_LINE, 1.3)


def mesh_badge(x, y):
    return polygon([(x - 4.5, y + 3), (x + 4.5, y + 3), (x, y - 4)], LIGHT, BASE, 1.1) + line(x, y - 4, x, y + 3,
                                                                                           BASE, 0.9)


def cylinder_shape(cx=12, top=6, bottom=18, rx=7, ry=2.6):
    return (
        path(f"M{f(cx - rx)},{f(top)} L{f(cx - rx)},{f(bottom)} A{f(rx)},{f(ry)} 0 0 0 {f(cx + rx)},{f(bottom)} "
             f"L{f(cx + rx)},{f(top)} Z", BASE, LIGHT, 1.2)
        + ellipse(cx, top, rx, ry, PALE, BASE, 1.2)
    )


def clipboard(x0=5, y0=4, x1=19, y1=21.5):
    return rect(x0, y0, x1 - x0, y1 - y0, WHITE, BASE, 1.5, 1.3) + rect((x0 + x1) / 2 - 3, y0 - 1.5, 6, 3.2, SHADE,
                                                                          BASE, 1, 1.1)


# --- the pictures -------------------------------------------------------------------------------

P = {}


def icon(*ids):
    def register(fn):
        for i in ids:
            P[i] = fn
        return fn

    return register


# General and file commands


@icon("select")
def _():
    return polygon([(7, 3), (7, 19), (10.8, 15.4), (13.4, 21), (16, 19.8), (13.4, 14.3), (18.4, 14)], WHITE, BASE,
                   1.5)


@icon("selection_filter")
def _():
    return polygon([(3, 4), (21, 4), (14, 12.5), (14, 20), (10, 17.5), (10, 12.5)], LIGHT, BASE, 1.4) + line(
        5.5, 7, 18.5, 7, ACCENT, 1.5)


@icon("undo")
def _():
    return path("M19.5,20 C19.5,12 16,9 9,9", BASE, w=2.2) + head(9, 9, 3, 9, BASE, 6)


@icon("redo")
def _():
    return path("M4.5,20 C4.5,12 8,9 15,9", BASE, w=2.2) + head(15, 9, 21, 9, BASE, 6)


@icon("settings")
def _():
    return gear()


@icon("parameters")
def _():
    out = ""
    for y, k in ((6, 15), (12, 8), (18, 12.5)):
        out += line(3.5, y, 20.5, y, BASE, 1.5) + circle(k, y, 2.3, WHITE, ACCENT, 1.6)
    return out


@icon("new_document")
def _():
    return sheet() + line(12, 10, 12, 18, ACCENT, 2) + line(8, 14, 16, 14, ACCENT, 2)


@icon("open")
def _():
    return folder() + polygon([(5, 11), (23, 11), (20, 20), (3, 20)], "#f6dc98", FOLDER_LINE, 1.3)


@icon("save")
def _():
    return (rect(3.5, 3.5, 17, 17, ACCENT, None, 2.2) + rect(7, 3.5, 9.5, 6, WHITE, None, 0.5)
            + rect(13, 4.6, 2, 3.6, ACCENT, None) + rect(6.5, 13, 11, 7.5, LIGHT, None, 0.8))


@icon("save_as")
def _():
    return (rect(2.5, 4.5, 15, 15, ACCENT, None, 2) + rect(5.5, 4.5, 8.5, 5.2, WHITE, None, 0.5)
            + rect(5, 12.5, 10, 7, LIGHT, None, 0.8) + pencil(12.5, 20, 21.5, 11))


def export_arrow():
    return arrow(14, 12, 22.5, 12, ACCENT, 2)


def import_arrow():
    return arrow(22.5, 3, 15.5, 10, ACCENT, 2)


@icon("export_stl")
def _():
    return mesh(1.5, 20, 15.5, (8.5, 5)) + export_arrow()


@icon("export_3mf")
def _():
    return (polygon([(1.5, 20), (15.5, 20), (8.5, 5)], LIGHT, BASE, 1.3)
            + polygon([(5, 12.5), (12, 12.5), (8.5, 20)], HIGH, BASE, 1.0)
            + polygon([(8.5, 5), (12, 12.5), (5, 12.5)], ACCENT, BASE, 1.0) + export_arrow())


@icon("export_step")
def _():
    return sheet(2, 2.5, 15, 21.5, 4) + cube(8.5, 13, 4.2, w=1) + arrow(14, 9, 22.5, 9, ACCENT, 2)


@icon("close_document")
def _():
    return sheet() + line(8.5, 10.5, 15.5, 17.5, ACCENT, 2.2) + line(15.5, 10.5, 8.5, 17.5, ACCENT, 2.2)


@icon("data_panel")
def _():
    out = ""
    for i in range(3):
        for j in range(3):
            out += rect(3.5 + 6 * i, 3.5 + 6 * j, 5, 5, BASE if (i, j) != (1, 1) else ACCENT, None, 1)
    return out


@icon("component")
def _():
    return rect(3.5, 3.5, 17, 17, WHITE, BASE, 2.5, 1.6) + rect(8, 8, 8, 8, ACCENT, None, 1)


@icon("joint")
def _():
    return (line(4, 19, 12, 12, BASE, 3) + line(12, 12, 20, 7, SHADE, 3) + circle(12, 12, 5, WHITE, BASE, 1.6)
            + dot(12, 12, HIGH, 2.2))


@icon("drive_joints")
def _():
    return (line(5, 18, 12, 12, BASE, 3) + circle(12, 12, 4.2, WHITE, BASE, 1.5) + dot(12, 12, HIGH, 1.9)
            + arc_arrow(12, 12, 8.8, 100, -10, ACCENT, 1.8))


# Sketch


@icon("sketch")
def _():
    return rect(3, 9, 12, 12, WHITE, BASE, 0.5, 1.5) + pencil(9, 15, 21.5, 2.5)


@icon("sk_finish")
def _():
    return rect(3, 5, 14, 14, WHITE, BASE, 0.5, 1.5) + polyline([(7.5, 12), (11.5, 16.5), (21, 4.5)], ACCENT, 2.6)


@icon("sk_line")
def _():
    return line(4, 19, 20, 5) + dot(4, 19) + dot(20, 5)


@icon("sk_rect2")
def _():
    return rect(3, 6, 18, 12, "none", ACCENT, 0) + dot(3, 18) + dot(21, 6)


@icon("sk_rect3")
def _():
    c = [(2.5, 13), (13, 3.5), (21.5, 11), (11, 20.5)]
    return polygon(c, "none", ACCENT) + dot(*c[0]) + dot(*c[1]) + dot(*c[2])


@icon("sk_rectc")
def _():
    return rect(3, 6, 18, 12, "none", ACCENT, 0) + line(3, 18, 21, 6, BASE, 1.2, DASH) + dot(12, 12) + dot(21, 6)


@icon("sk_circle")
def _():
    return circle(12, 12, 8.5) + line(12, 12, 18, 6, BASE, 1.2) + dot(12, 12)


@icon("sk_circle2")
def _():
    return circle(12, 12, 8.5) + line(3.5, 12, 20.5, 12, BASE, 1.2, DASH) + dot(3.5, 12) + dot(20.5, 12)


@icon("sk_circle3")
def _():
    p = [(12 + 8.5 * math.cos(math.radians(a)), 12 - 8.5 * math.sin(math.radians(a))) for a in (150, 30, 270)]
    return circle(12, 12, 8.5) + "".join(dot(x, y) for x, y in p)


@icon("sk_arc3")
def _():
    top = (12 + 9 * math.cos(math.radians(60)), 17 - 9 * math.sin(math.radians(60)))
    return arc(12, 17, 9, 0, 180) + dot(3, 17) + dot(21, 17) + dot(*top)


@icon("sk_arcc")
def _():
    return (arc(6, 18, 13, 0, 90) + line(6, 18, 19, 18, BASE, 1.2) + line(6, 18, 6, 5, BASE, 1.2) + dot(6, 18))


@icon("sk_arct")
def _():
    return line(2.5, 20, 11, 20, BASE, SW) + arc(11, 12.5, 7.5, -90, 90) + dot(11, 20) + dot(11, 5)


@icon("sk_polygon")
def _():
    p = [(12 + 9 * math.cos(math.radians(90 + 60 * k)), 12 - 9 * math.sin(math.radians(90 + 60 * k)))
         for k in range(6)]
    return polygon(p, "none", ACCENT) + dot(12, 12) + dot(*p[0])


@icon("sk_slot")
def _():
    return (path("M7,7 L17,7 A5,5 0 0 1 17,17 L7,17 A5,5 0 0 1 7,7 Z") + line(7, 12, 17, 12, BASE, 1.2, DASH)
            + dot(7, 12) + dot(17, 12))


@icon("sk_spline")
def _():
    return (path("M3,18 C6,4 11,4 12,12 C13,20 18,20 21,6") + dot(3, 18) + dot(8.3, 7.5) + dot(15.7, 16.5)
            + dot(21, 6))


@icon("sk_point")
def _():
    return (line(12, 3, 12, 8, ACCENT) + line(12, 16, 12, 21, ACCENT) + line(3, 12, 8, 12, ACCENT)
            + line(16, 12, 21, 12, ACCENT) + dot(12, 12, HIGH, 3))


@icon("sk_text")
def _():
    return (line(5, 4.5, 19, 4.5, ACCENT, 2.4) + line(12, 4.5, 12, 18.5, ACCENT, 2.4)
            + line(3, 21, 21, 21, BASE, 1.2, DASH))


@icon("sk_mirror")
def _():
    return (line(12, 2, 12, 22, BASE, 1.2, DASH) + polygon([(9.5, 6), (9.5, 18), (3, 18)], "none", ACCENT)
            + polygon([(14.5, 6), (14.5, 18), (21, 18)], "none", ACCENT, dash="2.4 1.6"))


@icon("sk_patrect")
def _():
    out = ""
    for i in range(3):
        for j in range(2):
            out += rect(2.5 + 7 * i, 5 + 8 * j, 5, 5, "none", ACCENT, 0, 1.5)
    return out + dot(5, 7.5)


@icon("sk_patcirc")
def _():
    out = circle(12, 12, 8, "none", BASE, 1, DASH)
    for k in range(6):
        a = math.radians(90 + 60 * k)
        out += circle(12 + 8 * math.cos(a), 12 - 8 * math.sin(a), 2.4, "none", ACCENT, 1.5)
    return out + dot(12, 12, HIGH, 1.8)


@icon("sk_project")
def _():
    return (cube(12, 7, 6.5, w=1) + line(5.5, 10, 5.5, 17, BASE, 1, "1.6 1.4")
            + line(18.5, 10, 18.5, 17, BASE, 1, "1.6 1.4")
            + polygon([(5.5, 18), (12, 15), (18.5, 18), (12, 21)], "none", ACCENT, 1.6))


@icon("sk_dimension")
def _():
    return (line(4, 20, 20, 20, ACCENT) + line(4, 19, 4, 7, BASE, 1.1) + line(20, 19, 20, 7, BASE, 1.1)
            + arrow(12, 10, 4.3, 10, BASE, 1.3, 3.4) + arrow(12, 10, 19.7, 10, BASE, 1.3, 3.4))


@icon("sk_fillet")
def _():
    return (polyline([(4, 13), (4, 20), (11, 20)], BASE, 1.1, DASH) + line(4, 3, 4, 12) + line(12, 20, 21, 20)
            + arc(12, 12, 8, 180, 270) + dot(4, 12) + dot(12, 20))


@icon("sk_trim")
def _():
    return (line(2, 17, 10, 17) + line(13, 17, 22, 17, SHADE, 1.4, DASH) + circle(7, 7, 2.6, "none", BASE, 1.5)
            + circle(7, 13.5, 2.6, "none", BASE, 1.5) + line(9, 8.6, 20, 13, BASE, 1.6) + line(9, 11.9, 20, 7.5, BASE,
                                                                                                1.6))


@icon("sk_extend")
def _():
    return (line(20, 3, 20, 21, BASE, SW) + line(3, 15, 11, 15) + line(11, 15, 19, 15, ACCENT, 1.4, "1.8 1.6")
            + head(11, 15, 19.2, 15, ACCENT, 3.8) + dot(3, 15))


@icon("sk_offset")
def _():
    return (path("M3,20 L10,20 A7,7 0 0 0 17,13 L17,3")
            + path("M3,13.5 L8,13.5 A2,2 0 0 0 10,11.5 L10,3", ACCENT, dash="2.2 1.6") + dot(3, 20) + dot(3, 13.5))


@icon("sk_construction")
def _():
    return line(3.5, 20.5, 20.5, 3.5, HIGH, 2.2, "3.2 2.2")


# Constraints


@icon("c_coincident")
def _():
    return (line(3, 20, 12, 12) + line(12, 12, 21, 16) + circle(12, 12, 5, "none", BASE, 1.3) + dot(12, 12, HIGH, 2.4))


@icon("c_collinear")
def _():
    return line(3, 21, 9, 15) + line(15, 9, 21, 3) + line(10.5, 13.5, 13.5, 10.5, BASE, 1.2)


@icon("c_concentric")
def _():
    return circle(12, 12, 9) + circle(12, 12, 4.5) + dot(12, 12, HIGH, 1.8)


@icon("c_midpoint")
def _():
    return line(2.5, 17, 21.5, 17) + dot(2.5, 17, BASE, 1.6) + dot(21.5, 17, BASE, 1.6) + dot(12, 17, HIGH, 2.6) + polygon(
        [(12, 5), (8.5, 11), (15.5, 11)], BASE, BASE, 1)


@icon("c_fix")
def _():
    return (rect(5, 11, 14, 10, BASE, None, 1.5) + path("M8,11 L8,7.5 A4,4 0 0 1 16,7.5 L16,11", BASE, w=2)
            + dot(12, 16, WHITE, 1.8))


@icon("c_parallel")
def _():
    return line(3, 17, 13, 4) + line(11, 20, 21, 7)


@icon("c_perpendicular")
def _():
    return line(3, 20, 21, 20) + line(12, 20, 12, 3) + polyline([(12, 15), (17, 15), (17, 20)], BASE, 1.2)


@icon("c_horizontal")
def _():
    return (line(3, 9, 21, 9) + line(3, 6, 3, 12, BASE, 1.3) + line(21, 6, 21, 12, BASE, 1.3) + line(12, 13, 12, 22)
            + line(9, 13, 15, 13, BASE, 1.3) + line(9, 22, 15, 22, BASE, 1.3))


@icon("c_tangent")
def _():
    return line(2, 5, 22, 5) + circle(12, 13, 7.5) + dot(12, 5.5, HIGH, 1.9)


@icon("c_equal")
def _():
    return (line(3, 6, 13, 6) + line(3, 18, 13, 18) + line(16, 10, 21.5, 10, BASE, 1.8)
            + line(16, 14, 21.5, 14, BASE, 1.8))


@icon("c_symmetric")
def _():
    return (line(12, 2, 12, 22, BASE, 1.2, DASH) + polyline([(8, 6), (3, 12), (8, 18)], ACCENT, 1.8)
            + polyline([(16, 6), (21, 12), (16, 18)], ACCENT, 1.8) + dot(6.5, 12) + dot(17.5, 12))


# Create


@icon("extrude")
def _():
    return (slab(2, 15, 19, 21, 5) + polygon([(7, 5), (22, 5), (17, 11), (2, 11)], "none", BASE, 1.1, "1.6 1.4")
            + arrow(11, 18, 11, 2.5, ACCENT, 2))


@icon("revolve")
def _():
    return (line(12, 1.5, 12, 22.5, HIGH, 1.5, "3 1.8") + rect(13.5, 7, 6.5, 10, LIGHT, BASE, 1, 1.2)
            + arc_arrow(12, 12, 8, 250, 110, ACCENT, 1.8))


@icon("sweep")
def _():
    return (path("M5,19 C5,9 12,6 20,6", HIGH, w=1.4, dash="2.4 1.6") + path("M2,19 C2,6 12,2.5 20,2.5", ACCENT, w=1.4)
            + path("M8,19 C8,11 13,9.5 20,9.5", ACCENT, w=1.4) + ellipse(5, 19, 3, 1.7, LIGHT, BASE, 1.2)
            + ellipse(20, 6, 1.4, 3.5, PALE, BASE, 1.2))


@icon("loft")
def _():
    return (ellipse(12, 19, 9, 3, LIGHT, BASE, 1.2) + rect(8.5, 3, 7, 4, PALE, BASE, 0.5, 1.2)
            + line(3, 19, 8.5, 5, ACCENT, 1.5) + line(21, 19, 15.5, 5, ACCENT, 1.5))


@icon("rib")
def _():
    return (block(2.5, 17, 19, 4.5) + block(2.5, 3, 4.5, 14) + polygon([(7, 6), (7, 17), (18, 17)], ACCENT, ACCENT, 1))


@icon("web")
def _():
    return (rect(3, 3, 18, 18, LIGHT, BASE, 1, 1.3) + line(9, 3.5, 9, 20.5, ACCENT, 1.8) + line(15, 3.5, 15, 20.5, ACCENT,
                                                                                              1.8)
            + line(3.5, 9, 20.5, 9, ACCENT, 1.8) + line(3.5, 15, 20.5, 15, ACCENT, 1.8))


@icon("emboss")
def _():
    return slab(1.5, 12, 22.5, 21, 5) + polyline([(7, 18.5), (11.5, 6), (16, 18.5)], ACCENT, 2.4) + line(
        8.8, 14, 14.2, 14, ACCENT, 2.2)


@icon("hole")
def _():
    return (slab(1.5, 12, 22.5, 20, 5) + ellipse(12, 16, 4, 1.8, ACCENT, None) + line(12, 15, 12, 4, ACCENT, 1.6)
            + head(12, 10, 12, 2.5, ACCENT))


@icon("thread")
def _():
    out = cylinder_shape(12, 5, 19, 6, 2.2)
    for y in (9, 12.5, 16):
        out += line(6.3, y + 1.4, 17.7, y - 1.4, ACCENT, 1.5)
    return out


@icon("box")
def _():
    return cube(12, 12, 8.5)


@icon("cylinder")
def _():
    return cylinder_shape(12, 6, 18, 7.5, 3)


@icon("sphere")
def _():
    return (circle(12, 12, 9, LIGHT, BASE, 1.3) + ellipse(12, 12, 9, 3, "none", BASE, 1)
            + circle(9, 8.5, 2.2, WHITE, None))


@icon("torus")
def _():
    return ellipse(12, 12, 10, 6, LIGHT, BASE, 1.3) + ellipse(12, 11.5, 4.5, 2, WHITE, BASE, 1.1)


@icon("coil")
def _():
    out = ""
    for k in range(4):
        y = 5 + 4 * k
        out += path(f"M5,{y} C5,{y + 3} 19,{y + 1} 19,{y + 4}", ACCENT, w=1.8)
        out += path(f"M19,{y + 4} C19,{y + 2} 5,{y + 6} 5,{y + 4}", SHADE, w=1.2) if k < 3 else ""
    return out


@icon("pipe")
def _():
    return (path("M3,6 L11,6 C16,6 18,9 18,14 L18,21", SHADE, w=6.5) + path("M3,6 L11,6 C16,6 18,9 18,14 L18,21",
                                                                               LIGHT, w=4.2)
            + ellipse(3, 6, 1.3, 3.2, WHITE, BASE, 1.1) + ellipse(18, 21, 3.2, 1.3, WHITE, BASE, 1.1)
            + path("M3,6 L11,6 C16,6 18,9 18,14 L18,21", HIGH, w=1, dash="1.8 1.4"))


@icon("pattern")
def _():
    out = ""
    for i in range(3):
        for j in range(3):
            out += rect(2.5 + 7 * i, 2.5 + 7 * j, 5, 5, ACCENT if (i, j) == (0, 0) else LIGHT, BASE, 0.8, 1.1)
    return out


@icon("mirror")
def _():
    return (polygon([(10.5, 3.5), (13.5, 1.5), (13.5, 20.5), (10.5, 22.5)], PLANE, HIGH, 1.1) + block(2, 9, 6.5, 8)
            + rect(15.5, 9, 6.5, 8, "none", ACCENT, 1, 1.5))


@icon("thicken")
def _():
    return (path("M2,17 C7,11 17,11 22,17 L22,21 C17,15 7,15 2,21 Z", BASE, LIGHT, 1.2)
            + path("M2,12 C7,6 17,6 22,12", HIGH, w=1.6) + arrow(12, 8, 12, 14.5, ACCENT, 1.5, 3))


# Modify


@icon("press_pull")
def _():
    return block(2.5, 12, 19, 9.5) + arrow(12, 12, 12, 2.5, ACCENT, 2.2) + line(6, 12, 18, 12, ACCENT, 2)


@icon("offset_face")
def _():
    return (cube(10, 13, 7.5) + polygon([(6.5, 5.5), (14, 1.8), (21.5, 5.5), (14, 9.2)], "none", ACCENT, 1.5)
            + arrow(17.5, 13, 20.5, 9, ACCENT, 1.3, 3))


@icon("replace_face")
def _():
    return (polygon([(3, 10), (3, 21), (21, 21), (21, 10)], LIGHT, BASE, 1.2) + path("M3,10 C8,4 16,4 21,10", ACCENT,
                                                                                     w=2)
            + line(3, 10, 21, 10, BASE, 1, "1.6 1.4"))


@icon("fillet")
def _():
    bend = [(4 + 10 * (1 - math.cos(math.radians(9 * k))), 11 + 10 * math.sin(math.radians(9 * k))) for k in range(11)]
    return polyline([(4, 3), (4, 21), (21, 21)], BASE, 1.6) + polyline(bend, ACCENT, 2.2)


@icon("chamfer")
def _():
    return polygon([(3, 10), (10, 3), (21, 3), (21, 21), (3, 21)], LIGHT, BASE, 1.3) + line(3, 10, 10, 3, ACCENT, 2.6)


@icon("shell")
def _():
    return (cube(12, 12, 9) + polygon([(6, 7.5), (12, 4.5), (18, 7.5), (12, 10.5)], WHITE, BASE, 1)
            + polyline([(6, 7.5), (12, 10.5), (18, 7.5)], ACCENT, 1.5))


@icon("draft")
def _():
    return (polygon([(7, 4), (17, 4), (21, 20), (3, 20)], LIGHT, BASE, 1.3) + line(7, 4, 7, 20, BASE, 1, "1.6 1.4")
            + arc(7, 4, 9, -90, -104, ACCENT, 1.6) + line(7, 4, 3, 20, ACCENT, 2))


@icon("scale")
def _():
    return (rect(2.5, 12, 9, 9.5, LIGHT, BASE, 1, 1.2) + rect(2.5, 2.5, 19, 19, "none", ACCENT, 1, 1.5)
            + arrow(10, 14, 19, 5, BASE, 1.5, 3.2))


@icon("combine")
def _():
    return rect(2.5, 8.5, 12, 12, LIGHT, BASE, 1, 1.2) + rect(9.5, 3.5, 12, 12, "rgba(43,124,211,0.7)", BASE, 1, 1.2)


@icon("combine_stl_solid")
def _():
    return rect(2.5, 9, 12, 12, LIGHT, BASE, 1, 1.2) + polygon([(9, 17), (22.5, 17), (15.75, 3)], "rgba(43,124,211,0.7)",
                                                               BASE, 1.2) + line(15.75, 3, 15.75, 17, BASE, 0.9)


@icon("split")
def _():
    return block(2.5, 5, 8, 15) + block(13.5, 5, 8, 15) + line(12, 2, 12, 22, ACCENT, 2.2)


@icon("split_face")
def _():
    return (slab(1.5, 6, 22.5, 19, 6, LIGHT) + line(14.5, 6, 9.5, 19, ACCENT, 2.2))


@icon("move")
def _():
    return (arrow(12, 12, 12, 2, ACCENT, 1.8) + arrow(12, 12, 12, 22, ACCENT, 1.8) + arrow(12, 12, 2, 12, ACCENT, 1.8)
            + arrow(12, 12, 22, 12, ACCENT, 1.8))


@icon("duplicate")
def _():
    return (rect(2.5, 9.5, 11, 11, "none", BASE, 1, 1.2, "1.6 1.4") + block(10.5, 3.5, 11, 11)
            + arrow(6, 12, 13, 7, ACCENT, 1.6, 3.2))


@icon("copy_bodies")
def _():
    return clipboard(3, 4, 15, 21.5) + block(11, 9, 10.5, 12.5, PALE) + rect(13, 12, 6.5, 6.5, ACCENT, None, 0.5)


@icon("paste_bodies")
def _():
    return clipboard() + cube(12, 14.5, 5.2, w=1) + arrow(12, 1, 12, 5.5, ACCENT, 1.6, 3)


@icon("delete")
def _():
    return (rect(6, 7, 12, 14.5, LIGHT, BASE, 1.2, 1.3) + line(3.5, 5, 20.5, 5, BASE, 1.8) + rect(9.5, 2.5, 5, 2.5,
                                                                                               "none", BASE, 0.5, 1.3)
            + line(10, 10, 10, 18.5, BASE, 1.2) + line(14, 10, 14, 18.5, BASE, 1.2))


@icon("align")
def _():
    return line(4, 2, 4, 22, HIGH, 1.8) + block(5, 5, 15, 5) + block(5, 14, 9, 5) + arrow(21, 16.5, 15, 16.5, ACCENT, 1.5,
                                                                                           3)


@icon("physical_material")
def _():
    return (polygon([(6, 9), (18, 9), (21, 21), (3, 21)], BASE, BASE, 1.2) + circle(12, 6, 3, "none", BASE, 1.8)
            + rect(8, 13, 8, 4.5, LIGHT, None, 0.8))


@icon("appearance")
def _():
    return (path("M12,2.5 C3,2.5 1.5,12 3.5,17 C5.5,22 10,21.5 11,18.5 C12,15.5 15,16 17.5,17 C22,18.5 23,10 20,6.5 "
                 "C18,3.8 15,2.5 12,2.5 Z", BASE, PALE, 1.3)
            + circle(7, 9, 2, HIGH, None) + circle(12, 6.5, 2, ACCENT, None) + circle(17, 9.5, 2, SECTION, None)
            + circle(7.2, 14.6, 2, SHADE, None))


# Construct


@icon("plane_offset")
def _():
    return plane(2, 13, 18, 21) + plane(6, 3, 22, 11, fill=PALE) + arrow(10, 17, 10, 8, ACCENT, 1.5, 3)


@icon("plane_angle")
def _():
    return (plane(2, 13, 22, 21, 6) + polygon([(8, 17), (16, 17), (22, 4), (14, 4)], PALE, HIGH, 1.2)
            + arc(8, 17, 7, 0, 62, ACCENT, 1.5))


@icon("plane_tangent")
def _():
    return circle(12, 15, 6.5, LIGHT, BASE, 1.3) + plane(1.5, 5, 22.5, 8.5, 4) + dot(12, 8.5, ACCENT, 1.8)


@icon("plane_mid")
def _():
    return (plane(2, 2, 18, 7, 4, PALE, BASE) + plane(6, 17, 22, 22, 4, PALE, BASE) + plane(3, 9.5, 21, 14.5, 4)
            + line(12, 7.5, 12, 16.5, ACCENT, 1.2, "1.4 1.3"))


@icon("plane_perp")
def _():
    return (line(2, 12, 22, 12, HIGH, 1.8) + polygon([(9, 4), (15, 2), (15, 20), (9, 22)], PLANE, HIGH, 1.2)
            + line(15, 12, 22, 12, HIGH, 1.8) + dot(12, 12, ACCENT, 1.8))


@icon("plane_two_edges")
def _():
    return plane(2, 5, 22, 19, 6) + line(8, 5, 22, 5, ACCENT, 2) + line(2, 19, 16, 19, ACCENT, 2)


@icon("plane_three_points")
def _():
    return plane(2, 5, 22, 19, 6) + dot(9.5, 7.5, ACCENT) + dot(18, 9, ACCENT) + dot(8, 16, ACCENT)


@icon("plane_along_path")
def _():
    return (path("M2,20 C7,20 9,4 22,4", ACCENT, w=1.6) + polygon([(8.5, 7), (13.5, 5), (13.5, 19), (8.5, 21)], PLANE,
                                                                   HIGH, 1.1)
            + dot(11, 12.2, HIGH, 1.8))


@icon("axis")
def _():
    return line(3, 21, 21, 3, HIGH, 2) + dot(12, 12, HIGH, 3)


@icon("axis_cylinder")
def _():
    return cylinder_shape(12, 6, 18, 7, 2.6) + line(12, 1.5, 12, 22.5, HIGH, 1.8, "3 1.8")


@icon("axis_perp_face")
def _():
    return slab(1.5, 14, 22.5, 21, 5) + line(12, 2, 12, 17.5, HIGH, 2) + dot(12, 17.5, ACCENT, 2)


@icon("axis_two_planes")
def _():
    return (polygon([(2, 6), (12, 11), (12, 22), (2, 17)], PALE, BASE, 1.1)
            + polygon([(12, 11), (22, 6), (22, 17), (12, 22)], LIGHT, BASE, 1.1) + line(12, 2, 12, 23, HIGH, 2))


@icon("axis_two_points")
def _():
    return line(2, 20, 22, 4, HIGH, 1.8) + dot(6.5, 16.4, ACCENT, 2.4) + dot(17.5, 7.6, ACCENT, 2.4)


@icon("axis_edge")
def _():
    return cube(11, 13, 7.5) + line(11, 2.5, 11, 23, HIGH, 2)


@icon("point")
def _():
    return dot(12, 12, HIGH, 4)


@icon("point_vertex")
def _():
    return cube(12, 13, 8) + dot(12, 13, HIGH, 3)


@icon("point_two_edges")
def _():
    return line(3, 19, 21, 6, BASE, 1.8) + line(4, 5, 20, 20, BASE, 1.8) + dot(12, 12.5, HIGH, 3)


@icon("point_three_planes")
def _():
    return (polygon([(2, 7), (12, 12), (12, 22), (2, 17)], PALE, BASE, 1.1)
            + polygon([(12, 12), (22, 7), (22, 17), (12, 22)], LIGHT, BASE, 1.1)
            + polygon([(2, 7), (12, 2), (22, 7), (12, 12)], PLANE, BASE, 1.1) + dot(12, 12, HIGH, 3))


@icon("point_circle")
def _():
    return circle(12, 12, 8.5, "none", BASE, 1.8) + dot(12, 12, HIGH, 3)


@icon("point_edge_plane")
def _():
    return plane(1.5, 11, 22.5, 20, 6) + line(12, 2, 12, 22.5, BASE, 1.8) + dot(12, 15.5, HIGH, 3)


@icon("point_along_path")
def _():
    return path("M2,20 C7,20 9,4 22,4", BASE, w=1.8) + dot(10.2, 12, HIGH, 3) + dot(2, 20, BASE, 1.6) + dot(22, 4, BASE,
                                                                                                          1.6)


# Inspect


@icon("measure")
def _():
    out = polygon([(2, 16), (16, 2), (22, 8), (8, 22)], RULER, BASE, 1.2)
    for k in range(4):
        x, y = 5.5 + 3 * k, 12.5 - 3 * k
        out += line(x, y, x + 2.2, y + 2.2, BASE, 1.1)
    return out


@icon("interference")
def _():
    return (rect(2.5, 8.5, 12, 12, LIGHT, BASE, 1, 1.2) + rect(9.5, 3.5, 12, 12, PALE, BASE, 1, 1.2)
            + rect(9.5, 8.5, 5, 7, HIGH, BASE, 0, 1.2))


@icon("section")
def _():
    return (polygon([(3, 8), (12, 3.5), (21, 8), (12, 12.5)], LIGHT, BASE, 1.2)
            + polygon([(3, 8), (12, 12.5), (12, 21.5), (3, 17)], SECTION, BASE, 1.2) + line(1, 13, 23, 13, ACCENT, 2))


@icon("center_of_mass")
def _():
    return (circle(12, 12, 8, WHITE, BASE, 1.5) + path("M12,12 L12,4 A8,8 0 0 1 20,12 Z", BASE, BASE, 0.5)
            + path("M12,12 L12,20 A8,8 0 0 1 4,12 Z", BASE, BASE, 0.5))


# Insert and meshes


@icon("insert_mesh")
def _():
    return mesh(1.5, 21, 17, (9.25, 6)) + import_arrow()


@icon("insert_step")
def _():
    return sheet(2, 4, 15, 22, 4) + cube(8.5, 14.5, 4.2, w=1) + import_arrow()


@icon("insert_svg")
def _():
    return (sheet(2, 4, 15, 22, 4) + path("M4.5,19 C6,10 10,19 12.5,10", ACCENT, w=1.5) + dot(4.5, 19, HIGH, 1.4)
            + dot(12.5, 10, HIGH, 1.4) + import_arrow())


@icon("insert_dxf")
def _():
    return (sheet(2, 4, 15, 22, 4) + circle(8.5, 14.5, 3.2, "none", ACCENT, 1.3) + line(4, 14.5, 13, 14.5, ACCENT, 1.1)
            + line(8.5, 10, 8.5, 19.5, ACCENT, 1.1) + import_arrow())


def puzzle(x=4, y=7, s=12, fill=LIGHT):
    """A puzzle part: a square with a knob on its top and on its right side."""
    k = s * 0.22
    d = (f"M{f(x)},{f(y)} L{f(x + s * 0.32)},{f(y)} A{f(k)},{f(k)} 0 1 1 {f(x + s * 0.68)},{f(y)} "
         f"L{f(x + s)},{f(y)} L{f(x + s)},{f(y + s * 0.32)} A{f(k)},{f(k)} 0 1 1 {f(x + s)},{f(y + s * 0.68)} "
         f"L{f(x + s)},{f(y + s)} L{f(x)},{f(y + s)} Z")
    return path(d, BASE, fill, 1.4)


@icon("plugin")
def _():
    return puzzle(4, 7, 13) + dot(10.5, 13.5, ACCENT, 2.0)


@icon("plugins_info")
def _():
    return puzzle(2.5, 9, 11) + circle(17.5, 6.5, 4.2, WHITE, ACCENT, 1.5) + line(17.5, 5.8, 17.5, 8.6, ACCENT, 1.6) \
        + dot(17.5, 4.2, ACCENT, 0.9)


@icon("canvas")
def _():
    return (rect(2.5, 4.5, 19, 15, WHITE, BASE, 1, 1.4) + polygon([(4.5, 17.5), (10, 10), (14, 14.5), (16, 12.5),
                                                                    (19.5, 17.5)], ACCENT, None)
            + circle(16.5, 8.5, 1.8, HIGH, None))


@icon("stl_cut")
def _():
    return mesh() + line(12, 1.5, 12, 22.5, HIGH, 2.2)


@icon("stl_move_region")
def _():
    return mesh() + polygon([(7.5, 12), (16.5, 12), (12, 20)], ACCENT, BASE, 1.0) + arrow(19, 15, 23, 10, ACCENT, 1.5,
                                                                                             3)


@icon("stl_rotate_region")
def _():
    return mesh() + polygon([(7.5, 12), (16.5, 12), (12, 20)], ACCENT, BASE, 1.0) + arc_arrow(18, 8, 4.5, 250, 30,
                                                                                                ACCENT, 1.5)


@icon("stl_feature")
def _():
    return mesh(2, 21, 22, (12, 8)) + cube(12, 6, 4.5, ACCENT, ACCENT, "#1f5fa6", BASE, 0.9)


@icon("variants")
def _():
    return (mesh_badge(16.5, 7) + polygon([(2.5, 21), (16.5, 21), (9.5, 9)], LIGHT, BASE, 1.2)
            + polygon([(5, 17), (19.5, 17), (12.25, 5)], PALE, BASE, 1.2) + polygon([(7.5, 13), (22, 13), (14.75, 1.5)],
                                                                                     ACCENT, BASE, 1.2))


@icon("group")
def _():
    return (polyline([(5, 3), (2.5, 3), (2.5, 21), (5, 21)], BASE, 1.6) + polyline([(19, 3), (21.5, 3), (21.5, 21),
                                                                                    (19, 21)], BASE, 1.6)
            + block(5.5, 5.5, 6, 6) + block(12.5, 5.5, 6, 6, PALE) + rect(9, 13, 6, 6, "rgba(43,124,211,0.7)", BASE, 1,
                                                                          1.2))


@icon("stick")
def _():
    return block(3, 13, 18, 8) + block(7, 4, 10, 7, PALE) + line(4.5, 12, 19.5, 12, HIGH, 1.6)


def document(icon_id):
    body = P[icon_id]()
    if central(icon_id):
        # A 40-unit canvas with the grid in its central 0.6.
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80" viewBox="-8 -8 40 40">'
                f"{body}</svg>\n")
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 24 24">{body}</svg>\n'


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.svg"):
        old.unlink()
    for icon_id in sorted(P):
        (out / f"{icon_id}.svg").write_text(document(icon_id), encoding="utf-8")
    print(f"{len(P)} obrázků v {out}")


if __name__ == "__main__":
    main()
