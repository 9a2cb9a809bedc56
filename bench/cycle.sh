#!/usr/bin/env bash
# The machine cycle's benchmark: gen_cycle.py's cycle of CHANNELS channels
# (100 by default: 50 masters of ramps, tables and sines, 50 followers of
# the dipole, 10 s each) designed, converted, checked and written by
# travok-design --out-dir, with -j 1 and -j 4; the wall time and the peak
# resident memory (GNU time's %M), the median of three runs each. Then the
# peak memory of cycles of 25, 100 and 400 channels at -j 4: bounded by the
# channels in flight, not by the cycle.
#
#   bash bench/cycle.sh TRAVOK_DESIGN [CHANNELS]
set -euo pipefail
design=$(realpath "$1")
channels=${2:-100}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

median() { sort -g | sed -n 2p; }
measure() { # channels jobs -> "seconds kilobytes" of the median run
  python3 "$here/gen_cycle.py" --channels "$1" > c.toml
  for run in 1 2 3; do
    rm -rf out
    /usr/bin/time -f "%e %M" -o t.txt "$design" -q -j "$2" --out-dir=out c.toml
    cat t.txt
  done > runs.txt
  echo "$(cut -d' ' -f1 runs.txt | median) $(cut -d' ' -f2 runs.txt | median)"
}

read -r t1 m1 <<<"$(measure "$channels" 1)"
read -r t4 m4 <<<"$(measure "$channels" 4)"
echo "$channels channels, -j 1: $t1 s, $m1 KB"
echo "$channels channels, -j 4: $t4 s, $m4 KB"
echo "-j 4 / -j 1: $(python3 -c "print(round($t4 / $t1, 3))")"
for n in 25 100 400; do
  read -r t m <<<"$(measure "$n" 4)"
  echo "$n channels, -j 4: $t s, peak $m KB"
done
