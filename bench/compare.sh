#!/usr/bin/env bash
# Builds the benchmarks of two commits and runs them side by side on one core:
#
#   bench/compare.sh [-r RUNS] [-c CORE] [-b PROGRAM=FILTER]... BASE [OTHER]
#
# BASE and OTHER are commits (OTHER defaults to HEAD). Each is unpacked into its own
# folder under build/compare/ and built there (RelWithDebInfo, no tests). The
# benchmarks then run RUNS times (default 3), the two builds taking turns so that a change in
# the machine's load touches both alike, each run pinned with taskset to CORE (default 7).
# FILTER (a regular expression over "program:benchmark", default: the figures the performance
# notes track) picks what runs. The table shows, per benchmark and figure, the median of each
# side with the smallest and largest run, and OTHER / BASE.
#
# Figures: processor and unit benchmarks per second of audio give their CPU time in ms; the
# block benchmarks their "worst_us"; the heap benchmark its "heap_kib"; the open editor's
# benchmark (editor_cpu_bench, not in the default selection: -b 'editor_cpu_bench=.') its
# "cpu_ms_per_s" and "server_ms_per_s" (the plug-in's process and the X server, CPU ms per
# second of wall time). A benchmark that counts "all_threads_ms" (the display benchmarks) gives
# that too, beside its own thread's CPU time.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: $0 [-r RUNS] [-c CORE] [-b PROGRAM=FILTER]... BASE [OTHER]"
runs=3
core=7
selections=()
while getopts "r:c:b:" opt; do
  case "$opt" in
    r) runs="$OPTARG" ;;
    c) core="$OPTARG" ;;
    b) selections+=("$OPTARG") ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "$usage" >&2
  exit 2
fi
if [ ${#selections[@]} -eq 0 ]; then
  selections=(
    'processor_bench=processSecond/[0-2]/[02]$|steadyWorstBlock/(32|64)/[0-2]/2/|preparedHeap/[0-2]/[02]/'
    'tessivane_correction_bench=BM_CorrectionUnitSecondOfVoice/[0-2]/1$'
  )
fi
programs=()
for s in "${selections[@]}"; do
  programs+=("${s%%=*}")
done
root="$PWD/build/compare"
mkdir -p "$root"

# Builds one commit; prints its build folder.
build_commit() {
  local sha="$1"
  local src="$root/$sha/src"
  local out="$root/$sha/build"
  if [ ! -d "$src" ]; then
    mkdir -p "$src"
    git archive "$sha" | tar -x -C "$src"
  fi
  cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTESSIVANE_BUILD_TESTS=OFF -DTESSIVANE_BUILD_BENCH=ON >/dev/null
  cmake --build "$out" -j3 --target "${programs[@]}" >&2
  echo "$out"
}

base=$(git rev-parse --short=12 "$1")
other=$(git rev-parse --short=12 "${2:-HEAD}")
base_build=$(build_commit "$base")
other_build=$(build_commit "$other")

results="$root/results-$base-$other"
rm -rf "$results"
mkdir -p "$results"
for ((run = 1; run <= runs; ++run)); do
  for side in base other; do
    if [ "$side" = base ]; then dir="$base_build"; else dir="$other_build"; fi
    for s in "${selections[@]}"; do
      program="${s%%=*}"
      taskset -c "$core" "$dir/bin/$program" --benchmark_filter="${s#*=}" \
        --benchmark_format=json --benchmark_out="$results/$side-$program-$run.json" \
        --benchmark_out_format=json >/dev/null
    done
  done
done

python3 - "$results" "$base" "$other" <<'EOF'
import glob, json, os, statistics, sys
results, base, other = sys.argv[1], sys.argv[2], sys.argv[3]
table = {}
order = []
for path in sorted(glob.glob(os.path.join(results, '*.json'))):
    side, program = os.path.basename(path).split('-')[:2]
    with open(path) as f:
        data = json.load(f)
    for b in data['benchmarks']:
        name = b['name']
        if 'cpu_ms_per_s' in b:
            figures = [(f, b[f]) for f in ('cpu_ms_per_s', 'server_ms_per_s') if f in b]
        elif 'worst_us' in b:
            figures = [('worst_us', b['worst_us'])]
        elif 'heap_kib' in b:
            figures = [('heap_kib', b['heap_kib'])]
        else:
            scale = {'ns': 1e-6, 'us': 1e-3, 'ms': 1.0, 's': 1e3}[b.get('time_unit', 'ns')]
            figures = [('cpu_ms', b['cpu_time'] * scale)]
        if 'all_threads_ms' in b:
            figures.append(('all_threads_ms', b['all_threads_ms']))
        for figure, value in figures:
            key = (program, name, figure)
            if key not in table:
                table[key] = {'base': [], 'other': []}
                order.append(key)
            table[key][side].append(value)

def cell(values):
    if not values:
        return '-'
    digits = 3 if max(values) < 1 else 1
    return '%.*f (%.*f..%.*f)' % (digits, statistics.median(values), digits, min(values), digits, max(values))

print('| benchmark | figure | %s | %s | ratio |' % (base, other))
print('|---|---|---|---|---|')
for key in order:
    v = table[key]
    ratio = '-'
    if v['base'] and v['other'] and statistics.median(v['base']) > 0:
        ratio = '%.2f' % (statistics.median(v['other']) / statistics.median(v['base']))
    print('| %s | %s | %s | %s | %s |' % (key[1], key[2], cell(v['base']), cell(v['other']), ratio))
EOF
