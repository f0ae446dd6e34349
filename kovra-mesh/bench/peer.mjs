// Runs the benchmark's booleans with the peer mesh library on the STL files that
// kovra_mesh_bench writes (KOVRA_MESH_BENCH_STL_DIR, default the temp folder): union,
// difference and intersection of the sphere pair, the chained difference ((a ∪ b) minus a moved copy of a), and
// reading both files with making the operands and their union, all timed.
// The peer checks a mesh when it is made from it, so its booleans have no cold form; the time
// of making the two operands is reported apart. Medians of repeated runs.
// Install once with `npm ci` in this folder (the lock file pins the version) and run
// `node peer.mjs` here, after kovra_mesh_bench has written the files.

import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import Module from 'manifold-3d';

const wasm = await Module();
wasm.setup();
const { Manifold, Mesh } = wasm;

function readBinaryStl(path) {
  const buf = readFileSync(path);
  const view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  const count = view.getUint32(80, true);
  const vertProperties = new Float32Array(count * 9);
  const triVerts = new Uint32Array(count * 3);
  for (let i = 0; i < count; i++) {
    const at = 84 + 50 * i + 12;
    for (let k = 0; k < 9; k++) vertProperties[9 * i + k] = view.getFloat32(at + 4 * k, true);
    for (let k = 0; k < 3; k++) triVerts[3 * i + k] = 3 * i + k;
  }
  return { numProp: 3, vertProperties, triVerts };
}

function toManifold(data) {
  const mesh = new Mesh(data);
  mesh.merge();
  return new Manifold(mesh);
}

function median(xs) {
  const s = [...xs].sort((p, q) => p - q);
  return s[Math.floor(s.length / 2)];
}

function time(runs, fn) {
  const ms = [];
  for (let r = 0; r < runs; r++) {
    const t0 = process.hrtime.bigint();
    fn();
    ms.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return `median ${median(ms).toFixed(2)} ms, best ${Math.min(...ms).toFixed(2)} ms`;
}

const dir = process.env.KOVRA_MESH_BENCH_STL_DIR || tmpdir();
// Sizes to run may be named on the command line (small, large); both by default.
const sizes = process.argv.length > 2 ? process.argv.slice(2) : ['small', 'large'];
for (const size of sizes) {
  const runs = size === 'small' ? 50 : 7;
  const da = readBinaryStl(join(dir, `kovra-bench-${size}-a.stl`));
  const db = readBinaryStl(join(dir, `kovra-bench-${size}-b.stl`));
  console.log(`${size} operands made from the meshes: ` +
              time(runs, () => { toManifold(da).delete(); toManifold(db).delete(); }));
  console.log(`${size} files read, operands made and united: ` + time(runs, () => {
    const x = toManifold(readBinaryStl(join(dir, `kovra-bench-${size}-a.stl`)));
    const y = toManifold(readBinaryStl(join(dir, `kovra-bench-${size}-b.stl`)));
    const out = x.add(y);
    out.numTri();
    for (const m of [out, x, y]) m.delete();
  }));
  const a = toManifold(da);
  const b = toManifold(db);
  for (const [name, op] of [['union', (x, y) => x.add(y)], ['difference', (x, y) => x.subtract(y)],
                          ['intersection', (x, y) => x.intersect(y)]]) {
    let tri = 0;
    const t = time(runs, () => {
      const out = op(a, b);
      tri = out.numTri(); // forces the lazy boolean
      out.delete();
    });
    console.log(`${size} ${name}: ${a.numTri()} + ${b.numTri()} triangles -> ${tri}, ${t}`);
  }
  const first = a.add(b);
  first.numTri();
  const tool = a.translate([-4, 6, 1]);
  tool.numTri();
  console.log(`${size} chained difference: ` + time(runs, () => {
    const out = first.subtract(tool);
    out.numTri();
    out.delete();
  }));
}
