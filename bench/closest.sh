#!/usr/bin/env bash
# The largest deviation over every step, by default and with --minimax, on
# the example ramp, the example with 1 ms fragments and the long magnet ramp
# on both interfaces and the benchmark file, as a Markdown table. travok writes the record lines;
# travok-check --records checks those lines, the artefact that goes to the
# hardware, against the exact curve at every step. Also prints, per file,
# the largest hand-over and whether any fragment deviates more with
# --minimax than by default.
#
# usage: bench/closest.sh [build_dir]     (default: build, the README's build)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
travok=$build/travok
check=$build/travok-check
for p in "$travok" "$check"; do
  [ -x "$p" ] || { echo "closest.sh: no $p; build first (see README)" >&2; exit 1; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/travok-closest.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

python3 "$root/tests/design/magnet_reference.py" >"$scratch/magnet.txt"
python3 "$root/tests/design/magnet_reference.py" --unsigned >"$scratch/magnet_u.txt"
python3 "$root/bench/gen_ramps.py" 20000 --seed 1 -o "$scratch/bench.txt" 2>/dev/null

# measure FILE OPTIONS...: sets largest, handover, fragments for travok's
# record lines with OPTIONS (and --minimax or not in OPTIONS), and writes the
# per-fragment CSV to $scratch/last.csv.
measure() {
  local file=$1
  shift
  local interface=()
  for o in "$@"; do [ "$o" != --minimax ] && interface+=("$o"); done
  "$travok" "$@" -f "$file" >"$scratch/lines" 2>/dev/null
  local summary
  summary=$("$check" "${interface[@]}" --records "$scratch/lines" --csv "$scratch/last.csv" \
    "$file" | tail -1)
  largest=$(sed -n 's/.*largest deviation \([^ ]*\) .*/\1/p' <<<"$summary")
  handover=$(sed -n 's/.*largest hand-over \([^;]*\);.*/\1/p' <<<"$summary")
  fragments=$(sed -n 's/.*records, \([0-9]*\) fragments.*/\1/p' <<<"$summary")
}

echo "| file | fragments | default | --minimax | smaller by | largest hand-over, default → --minimax | fragments worse than by default |"
echo "|---|---|---|---|---|---|---|"
row() {
  local what=$1 file=$2
  shift 2
  measure "$file" "$@"
  local d=$largest dh=$handover n=$fragments
  cp "$scratch/last.csv" "$scratch/default.csv"
  measure "$file" --minimax "$@"
  # max_abs_dev is a column of the per-fragment CSV; compare row by row.
  local worse
  worse=$(python3 - "$scratch/default.csv" "$scratch/last.csv" <<'EOF'
import csv, sys
d, m = (list(csv.DictReader(open(p))) for p in sys.argv[1:3])
assert len(d) == len(m)
print(sum(float(y["max_abs_dev"]) > float(x["max_abs_dev"]) for x, y in zip(d, m)))
EOF
)
  printf '| %s | %s | %s | %s | %sx | %s → %s | %s |\n' "$what" "$n" "$d" "$largest" \
    "$(awk -v a="$d" -v b="$largest" 'BEGIN { printf "%.1f", a / b }')" "$dh" "$handover" "$worse"
}
row "examples/ramp.txt" "$root/examples/ramp.txt"
row "examples/ramp.txt, \`-i 1\`" "$root/examples/ramp.txt" -i 1
row "magnet ramp (tests/design/magnet_reference.py), signed" "$scratch/magnet.txt"
row "magnet ramp, \`--unsigned\` file, \`-t UNSIGNED\`" "$scratch/magnet_u.txt" -t UNSIGNED
row "the benchmark file (bench/gen_ramps.py, 20,000 records)" "$scratch/bench.txt"
