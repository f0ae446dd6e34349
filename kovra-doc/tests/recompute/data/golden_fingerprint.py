#!/usr/bin/env python3
"""Step fingerprints of the small recipe in fingerprint_test.cpp (GoldenRecipe), computed
from hand-written bytes without any of the program's code.

Recipe: parameter w = 20 mm; step 1 a sketch on the XY plane; step 2 an extrusion of step 1's
region by w; step 3 deletes body 0 of step 2. Every number is 8 little-endian bytes."""

import struct

OFFSET, PRIME = 0xCBF29CE484222325, 0x100000001B3


def fnv(data: bytes) -> int:
    h = OFFSET
    for b in data:
        h = ((h ^ b) * PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


def u64(v: int) -> bytes:
    return struct.pack("<Q", v)


def text(s: str) -> bytes:
    b = s.encode("utf-8")
    return u64(len(b)) + b


VERSION = 4
sketch = '{"type":"sketch","plane":{"origin":"xy"},"dims":[],"data":{}}'
extrude = ('{"type":"extrude","profile":{"sketch":{"sketch":1,"regions":[{"ids":[1]}]}},'
           '"direction":{"two":{"second":"all"}},"extent":{"distance":"w"},"taper":"0",'
           '"start_offset":"0","operation":"join","targets":[]}')
delete = '{"type":"delete","bodies":[[2,0]]}'

fp1 = fnv(u64(VERSION) + u64(1) + text(sketch))
fp2 = fnv(u64(VERSION) + u64(2) + text(extrude) + u64(1) + u64(fp1) + text("w") + struct.pack("<d", 20.0))
fp3 = fnv(u64(VERSION) + u64(3) + text(delete) + u64(2) + u64(0) + u64(fp2))
for fp in (fp1, fp2, fp3):
    print(f"0x{fp:016x}")

# Second recipe (GoldenRecipeWithFileAndFaces): step 4 imports the embedded mesh
# "stl/00000000000000ab.stl", step 5 sticks two faces of its body [4, 0], whose names give
# step 4 as their origin. The origin enters only through the body's fingerprint.
imp = ('{"type":"import_stl","file":"stl/00000000000000ab.stl","unit":"mm",'
       '"place":{"center":true,"ground":false}}')


def face(origin: int, role: str) -> str:
    return ('{"body":[%d,0],"name":{"face":{"origin":%d,"role":"%s"}},"hint":null}' % (origin, origin, role))


stick = ('{"type":"stick","moving":' + face(4, "end") + ',"target":' + face(4, "start") +
         ',"overlap":"0","join":true,"at":[1.5,-2.0]}')
fp4 = fnv(u64(VERSION) + u64(4) + text(imp) + text("stl/00000000000000ab.stl"))
fp5 = fnv(u64(VERSION) + u64(5) + text(stick) + u64(4) + u64(0) + u64(fp4))
for fp in (fp4, fp5):
    print(f"0x{fp:016x}")
