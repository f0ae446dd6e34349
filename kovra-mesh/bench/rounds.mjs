// Runs kovra_mesh_bench and the peer script (peer.mjs) in turn on the same STL files, round after
// round, and gives for each round and boolean the ratio of this kernel's median to the peer's,
// cold and warm, with the machine's load at the start of the round. Both run alone in their turn,
// so a change of load between rounds moves both figures of a round alike.
//
//   node rounds.mjs PATH/TO/kovra_mesh_bench [small rounds, default 6] [large rounds, default 3]
//
// Run here after `npm ci`; the STL files go to KOVRA_MESH_BENCH_STL_DIR (default the temporary
// folder), which the benchmark writes on its first run.

import { execFileSync } from 'node:child_process';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [bench, smallRounds = '6', largeRounds = '3'] = process.argv.slice(2);
if (!bench) {
  console.error('usage: node rounds.mjs PATH/TO/kovra_mesh_bench [small rounds] [large rounds]');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const ops = [['Union', 'union'], ['Difference', 'difference'], ['Intersection', 'intersection']];
const sizes = [['small', '2k', Number(smallRounds), 5], ['large', '100k', Number(largeRounds), 3]];

// This kernel's medians in ms by benchmark name (run_cold/Union2k …).
function ours(tag, repetitions) {
  const out = execFileSync(bench, [`--benchmark_filter=run_(cold|warm)/.*${tag}$`,
                                   `--benchmark_repetitions=${repetitions}`, '--benchmark_min_time=0.5',
                                   '--benchmark_report_aggregates_only=true', '--benchmark_format=json'],
                           { encoding: 'utf8', maxBuffer: 1 << 26, stdio: ['ignore', 'pipe', 'inherit'] });
  const medians = {};
  for (const b of JSON.parse(out).benchmarks) {
    if (b.aggregate_name === 'median') {
      medians[b.run_name] = b.real_time; // the benchmarks report in ms
    }
  }
  return medians;
}

// The peer's medians in ms by operation name.
function peer(size) {
  const out = execFileSync('node', [join(here, 'peer.mjs'), size],
                           { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
  const medians = {};
  for (const line of out.split('\n')) {
    const m = line.match(new RegExp(`^${size} (union|difference|intersection): .* median ([0-9.]+) ms`));
    if (m) {
      medians[m[1]] = Number(m[2]);
    }
  }
  return medians;
}

for (const [size, tag, rounds, repetitions] of sizes) {
  for (let round = 1; round <= rounds; ++round) {
    const load = loadavg().map((x) => x.toFixed(2)).join(' ');
    const k = ours(tag, repetitions);
    const p = peer(size);
    const cells = [];
    for (const [name, peerName] of ops) {
      const cold = k[`run_cold/${name}${tag}`], warm = k[`run_warm/${name}${tag}`], theirs = p[peerName];
      cells.push(`${peerName} cold ${(cold / theirs).toFixed(2)} warm ${(warm / theirs).toFixed(2)} ` +
                 `(${cold.toFixed(2)} / ${warm.toFixed(2)} / peer ${theirs.toFixed(2)} ms)`);
    }
    console.log(`${tag} round ${round}, load ${load}: ${cells.join('; ')}`);
  }
}
