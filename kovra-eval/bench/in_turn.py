#!/usr/bin/env python3
# Runs the same benchmarks of two builds of kovra_eval_bench in turn, round after round, and prints
# each round's times with the machine's load at its start, then the medians of both and their
# ratio, and for the pocket block each edit's share of its own build's cold time. Both builds run
# alone in their turn, so a change of load between rounds moves both figures of a round alike.
#
#   python3 in_turn.py BASE/kovra_eval_bench NEW/kovra_eval_bench [rounds, default 3] [filter]
#
# The default filter is the pocket block cold and edited; pass e.g.
# 'BM_(Reopen|UnzipAndParse)' for the reopen against reading its file.

import json
import os
import re
import statistics
import subprocess
import sys

if len(sys.argv) < 3:
    print('usage: in_turn.py BASE_BENCH NEW_BENCH [rounds] [filter]', file=sys.stderr)
    sys.exit(2)
builds = {'base': sys.argv[1], 'new': sys.argv[2]}
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
pattern = sys.argv[4] if len(sys.argv) > 4 else 'BM_Pockets(Cold|Edit)/'

times = {name: {} for name in builds}  # build -> benchmark -> [ms]
cpu = {name: {} for name in builds}  # the same in processor time
for r in range(rounds):
    # Base first in even rounds, new first in odd ones.
    order = list(builds) if r % 2 == 0 else list(reversed(builds))
    for name in order:
        load = os.getloadavg()[0]
        out = subprocess.run([builds[name], f'--benchmark_filter={pattern}', '--benchmark_format=json'],
                             check=True, capture_output=True, text=True).stdout
        for b in json.loads(out)['benchmarks']:
            label = b['run_name'] + (' ' + b['label'] if b.get('label') else '')
            times[name].setdefault(label, []).append(b['real_time'])
            cpu[name].setdefault(label, []).append(b['cpu_time'])
            print(f'round {r + 1} {name:4} load {load:5.1f}  {label:55} {b["real_time"]:10.1f} ms'
                  f'  cpu {b["cpu_time"]:10.1f} ms', flush=True)

def report(title, table):
    print(f'\n{title:58}base        new    new/base')
    med = {n: {k: statistics.median(v) for k, v in t.items()} for n, t in table.items()}
    for label, base in med['base'].items():
        new = med['new'].get(label)
        if new is not None:
            print(f'{label:55} {base:10.1f} {new:10.1f} {new / base:8.3f}')
    # An edit's share of the cold time of the same build and block.
    cold_of = {}
    for label in med['base']:
        m = re.match(r'BM_PocketsCold/pockets:(\d+)', label)
        if m:
            cold_of[m.group(1)] = label
    if cold_of:
        print(f'\n{"edit / cold of the same build":58}base        new')
        for label in med['base']:
            m = re.match(r'BM_PocketsEdit/pockets:(\d+)/edited:(\d+)', label)
            if m and m.group(1) in cold_of and label in med['new']:
                cold = cold_of[m.group(1)]
                print(f'{label:55} {med["base"][label] / med["base"][cold]:10.3f} '
                      f'{med["new"][label] / med["new"][cold]:10.3f}')


report('medians, wall (ms)', times)
report('medians, processor time as the benchmark counts it (ms)', cpu)
