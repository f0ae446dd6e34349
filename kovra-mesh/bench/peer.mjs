// Runs union and difference of the benchmark's sphere pairs with the peer mesh library, on the
// STL files that kovra_mesh_bench writes (KOVRA_MESH_BENCH_STL_DIR, default the temp folder).
// Install once with `npm install` in this folder; run with `npm run peer`.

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
  const mesh = new Mesh({ numProp: 3, vertProperties, triVerts });
  mesh.merge();
  return new Manifold(mesh);
}

const dir = process.env.KOVRA_MESH_BENCH_STL_DIR || tmpdir();
for (const size of ['small', 'large']) {
  const a = readBinaryStl(join(dir, `kovra-bench-${size}-a.stl`));
  const b = readBinaryStl(join(dir, `kovra-bench-${size}-b.stl`));
  for (const [name, op] of [['union', (x, y) => x.add(y)], ['difference', (x, y) => x.subtract(y)]]) {
    const runs = size === 'small' ? 50 : 5;
    let best = Infinity, total = 0, tri = 0;
    for (let r = 0; r < runs; r++) {
      const t0 = process.hrtime.bigint();
      const out = op(a, b);
      tri = out.numTri(); // forces the lazy boolean
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      out.delete();
      best = Math.min(best, ms);
      total += ms;
    }
    console.log(`${size} ${name}: ${a.numTri()} + ${b.numTri()} triangles -> ${tri}, ` +
                `mean ${(total / runs).toFixed(2)} ms, best ${best.toFixed(2)} ms`);
  }
}
