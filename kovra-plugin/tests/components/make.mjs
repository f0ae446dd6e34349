// Makes the test components of this folder from their .wat sources and ../../wit/geometry.wit.
// Run by hand when a source or the WIT changes, then review the diff of the .wasm files:
//   cd kovra-plugin/tests/components && npx -y -p @bytecodealliance/jco@1.8.1 -c 'node make.mjs'
// The build and the tests never run it; they read the committed .wasm files.
import { execSync } from 'node:child_process';
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
// jco as npx put it on the PATH; its programming interface sits beside its command.
const command = realpathSync(execSync('command -v jco', { shell: '/bin/sh' }).toString().trim());
const jco = await import(pathToFileURL(join(dirname(command), 'api.js')));

const geometry = readFileSync(join(here, '../../wit/geometry.wit'), 'utf8');
const source = (name) => readFileSync(join(here, name), 'utf8');

// A variant of the interface: each edit must apply, so a change of geometry.wit that a fixture
// relied on stops this script instead of silently making the plain interface.
function edited(edits) {
  let wit = geometry;
  for (const [from, to] of edits) {
    const next = typeof from === 'string' ? wit.replace(from, to) : wit.replace(from, to);
    if (next === wit) throw new Error(`edit did not apply: ${from}`);
    wit = next;
  }
  return wit;
}

const worldEnd = 'export build: func(params: list<param>) -> result<list<u32>, string>;\n}\n';
const version = (v) => [['package kovra:plugin@0.1.0;', `package kovra:plugin@${v};`]];

// name: core module source (with the interface name put in) and WIT, or a component source.
const fixtures = [
  { name: 'cuboid_log', core: 'cuboid_log.wat', wit: geometry },
  { name: 'version_0_1_3', core: 'cuboid_log.wat', iface: 'kovra:plugin/geometry@0.1.3', wit: edited(version('0.1.3')) },
  { name: 'version_0_2_0', core: 'cuboid_log.wat', iface: 'kovra:plugin/geometry@0.2.0', wit: edited(version('0.2.0')) },
  {
    name: 'wasi_import',
    core: 'wasi.wat',
    wit: edited([
      ['  import geometry;\n', '  import geometry;\n  import wasi:filesystem/types@0.2.0;\n'],
      [worldEnd, worldEnd + '\npackage wasi:filesystem@0.2.0 {\n  interface types { stat: func(fd: u32); }\n}\n'],
    ]),
  },
  {
    name: 'build_without_error',
    core: 'cuboid_log.wat',
    wit: edited([[worldEnd, worldEnd.replace('result<list<u32>, string>', 'result<list<u32>>')]]),
  },
  { name: 'profile', core: 'profile.wat', wit: geometry },
  { name: 'all_functions', core: 'all_functions.wat', wit: geometry },
  { name: 'xdir', core: 'profile.wat', wit: edited([['x-dir: vec3', 'xdir: vec3']]) },
  {
    name: 'arc_reordered',
    core: 'profile.wat',
    wit: edited([['record arc { a: vec2, b: vec2, center: vec2', 'record arc { a: vec2, center: vec2, b: vec2']]),
  },
  {
    name: 'renamed_types',
    core: 'profile.wat',
    wit: edited([
      [/\bvec2\b/g, 'point2'],
      [/\bvec3\b/g, 'point3'],
      ['record plane', 'record frame'],
      ['plane: plane', 'plane: frame'],
      [/\bsegment\b/g, 'edge'],
      [/\bbool-op\b/g, 'operation'],
      [/\bparam\b/g, 'argument'],
    ]),
  },
  {
    name: 'resource',
    core: 'handle.wat',
    wit: edited([['interface geometry {\n', 'interface geometry {\n  resource handle;\n  handle-of: func(body: u32) -> handle;\n']]),
  },
  { name: 'build_in_interface', component: 'build_in_interface.component.wat' },
  {
    // The tools wrap an exported interface in a nested component that gives its functions their
    // types; the reader refuses nested components.
    name: 'build_in_exported_interface',
    core: 'shapes.wat',
    wit: edited([
      [worldEnd, 'export shapes;\n}\n'],
      ['world geometry-plugin {', 'interface shapes {\n  use geometry.{param};\n  build: func(params: list<param>) -> result<list<u32>, string>;\n}\n\nworld geometry-plugin {'],
    ]),
  },
  { name: 'root_function', component: 'root_function.component.wat' },
  { name: 'five_instances', component: 'five_instances.component.wat' },
  // Values of every shape through all 16 functions, once per string encoding.
  { name: 'abi_utf8', core: 'abi.wat', wit: geometry, encoding: 'utf8' },
  { name: 'abi_utf16', core: 'abi.wat', wit: geometry, encoding: 'utf16' },
  { name: 'abi_compact_utf16', core: 'abi.wat', wit: geometry, encoding: 'compact-utf16' },
  { name: 'faults', core: 'faults.wat', wit: geometry },
  { name: 'cuboid', core: 'cuboid.wat', wit: geometry },
  // Plain core modules with the world's metadata, as a plugin author's tools may leave them.
  { name: 'cuboid_core', core: 'cuboid.wat', wit: geometry, embedOnly: true },
  { name: 'abi_utf8_core', core: 'abi.wat', wit: geometry, encoding: 'utf8', embedOnly: true },
  { name: 'abi_utf16_core', core: 'abi.wat', wit: geometry, encoding: 'utf16', embedOnly: true },
  { name: 'abi_compact_utf16_core', core: 'abi.wat', wit: geometry, encoding: 'compact-utf16', embedOnly: true },
  { name: 'no_metadata_core', core: 'cuboid.wat', plain: true },
  { name: 'invalid_body_core', core: 'invalid_body.wat', wit: geometry, embedOnly: true },
  { name: 'unknown_import_core', core: 'faults.wat', wit: edited([['  log: func(message: string);\n', '']]), embedOnly: true },
];

for (const f of fixtures) {
  let bytes;
  if (f.component) {
    bytes = await jco.parse(source(f.component));
  } else {
    const wat = source(f.core).replaceAll('@IFACE@', f.iface ?? 'kovra:plugin/geometry@0.1.0');
    const core = await jco.parse(wat);
    if (f.plain) {
      bytes = core;
      writeFileSync(join(here, `${f.name}.wasm`), bytes);
      console.log(`${f.name}.wasm: ${bytes.length} bytes`);
      continue;
    }
    const embedded = await jco.componentEmbed({ binary: core, witSource: f.wit, world: 'geometry-plugin', stringEncoding: f.encoding ?? 'utf8' });
    bytes = f.embedOnly ? embedded : await jco.componentNew(embedded, undefined);
  }
  writeFileSync(join(here, `${f.name}.wasm`), bytes);
  console.log(`${f.name}.wasm: ${bytes.length} bytes`);
}

// The call logs of the plugins that pass values of every shape: each run under jco's JavaScript
// bindings with a host that writes down every call as kovra-plugin/tests/geometry_log.hpp does
// (same answers, same notation), so our bindings are checked against an independent reading of
// the same components without Node in the build.
const runs = [
  [['výška', 10], ['šířka', 2]],
  [['výška', 0]],
];
const v2 = (p) => `(${p.x}, ${p.y})`;
const v3 = (p) => `(${p.x}, ${p.y}, ${p.z})`;
const list = (items, f) => `[${Array.from(items, f).join(', ')}]`;
const plane = (p) => `plane{${v3(p.origin)}, ${v3(p.normal)}, ${v3(p.xDir)}}`;
const axis = (a) => `axis{${v3(a.origin)}, ${v3(a.dir)}}`;
const segment = (s) => {
  switch (s.tag) {
    case 'line': return `line(${v2(s.val.a)}, ${v2(s.val.b)})`;
    case 'arc': return `arc(${v2(s.val.a)}, ${v2(s.val.b)}, ${v2(s.val.center)}, ${s.val.ccw})`;
    case 'circle': return `circle(${v2(s.val.center)}, ${s.val.radius})`;
    default: return `spline${list(s.val, v2)}`;
  }
};
const profile = (p) => `profile{${plane(p.plane)}, ${list(p.loops, (l) => list(l, segment))}}`;

function recordingHost(calls) {
  let bodies = 0;
  const made = (call) => {
    calls.push(`${call} -> ok(${bodies})`);
    return bodies++;
  };
  return {
    cuboid(corner, size) {
      const call = `cuboid(${v3(corner)}, ${v3(size)})`;
      if (size.x <= 0 || size.y <= 0 || size.z <= 0) {
        const why = 'rozměr kvádru musí být kladný';
        calls.push(`${call} -> err(${why})`);
        throw { payload: why };
      }
      return made(call);
    },
    cylinder: (a, r, h) => made(`cylinder(${axis(a)}, ${r}, ${h})`),
    cone: (a, b, t, h) => made(`cone(${axis(a)}, ${b}, ${t}, ${h})`),
    sphere: (c, r) => made(`sphere(${v3(c)}, ${r})`),
    torus: (a, R, r) => made(`torus(${axis(a)}, ${R}, ${r})`),
    extrude: (p, d, b, t) => made(`extrude(${profile(p)}, ${d}, ${b}, ${t})`),
    revolve: (p, a, angle) => made(`revolve(${profile(p)}, ${axis(a)}, ${angle})`),
    loft: (ps, ruled) => made(`loft(${list(ps, profile)}, ${ruled})`),
    sweep: (p, path, twist) => made(`sweep(${profile(p)}, ${list(path, v3)}, ${twist})`),
    boolean: (target, tools, op) => made(`boolean(${target}, ${list(tools, String)}, ${op})`),
    translate: (body, o) => made(`translate(${body}, ${v3(o)})`),
    rotate: (body, a, angle) => made(`rotate(${body}, ${axis(a)}, ${angle})`),
    transform: (body, m) => made(`transform(${body}, ${list(m, String)})`),
    volume(body) {
      const v = body < bodies ? 1000 * (body + 1) + 0.25 : 0;
      calls.push(`volume(${body}) -> ${v}`);
      return v;
    },
    log: (message) => calls.push(`log(${message})`),
    warn: (message) => calls.push(`warn(${message})`),
  };
}

// jco's bindings cannot lower latin1+utf16 texts; that encoding's plugin is checked against the
// hand-written calls in bindings_test.cpp only.
for (const name of ['abi_utf8', 'abi_utf16']) {
  const { files } = await jco.transpile(readFileSync(join(here, `${name}.wasm`)), {
    name, instantiation: 'async', noTypescript: true,
  });
  const dir = mkdtempSync(join(tmpdir(), 'kovra-calls-'));
  writeFileSync(join(dir, `${name}.js`), files[`${name}.js`]);
  const bindings = await import(pathToFileURL(join(dir, `${name}.js`)));
  rmSync(dir, { recursive: true });
  const lines = [];
  for (const params of runs) {
    const calls = [];
    const plugin = await bindings.instantiate((path) => WebAssembly.compile(files[path]), {
      'kovra:plugin/geometry': recordingHost(calls),
    });
    let answer;
    try {
      answer = `ok(${list(plugin.build(params.map(([n, value]) => ({ name: n, value }))), String)})`;
    } catch (e) {
      if (!(e && Object.hasOwn(e, 'payload'))) throw e;
      answer = `err(${e.payload})`;
    }
    lines.push(`build(${params.map(([n, v]) => `${n}=${v}`).join(', ')})`, ...calls, `-> ${answer}`);
  }
  writeFileSync(join(here, `${name}.calls`), lines.join('\n') + '\n');
  console.log(`${name}.calls: ${lines.length} lines`);
}
