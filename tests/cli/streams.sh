#!/usr/bin/env bash
# How travok's two streams behave: interleaving when both go to one file,
# and a failure to write standard output.
set -u
travok=$1
example=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# A short record, then one whose engine lines (2000 fragments of 1 ms, about
# 700 KB) fill standard error's output block more than twice over.
long=$tmp/long.txt
printf 'Lower bound : -10\nUpper bound : 10\nw\n[0,0.001,1,0,0] short\n[0,2,0,1,0] long\n' >"$long"

# Both streams into one file: for every record its engine lines, then its
# record lines, then its two report lines; and exactly the bytes of the two
# streams written apart, merged.
shared_order() { # name, then travok's arguments
  local name=$1
  shift
  "$travok" "$@" >"$tmp/both" 2>&1
  "$travok" "$@" >"$tmp/out" 2>"$tmp/err"
  local bad
  bad=$(awk '
    /^0X/ { if (prev !~ /^(0X|poly\([0-9]+\): corrected dev=)/) print "record line after: " prev }
    /^file=.*, maxdev=/ { if (prev !~ /^0X/) print "report line after: " prev }
    { prev = $0 }' "$tmp/both")
  if [ -n "$bad" ]; then
    echo "$name: interleaving broken"; head -5 <<<"$bad"; fail=1
  fi
  if ! cmp -s <(grep '^0X' "$tmp/both") "$tmp/out" || ! cmp -s <(grep -v '^0X' "$tmp/both") "$tmp/err"; then
    echo "$name: shared file differs from the separate streams"; fail=1
  fi
}
shared_order example -f "$example"
shared_order "long record after a short one" -i 1 -f "$long"

# A full disk: the failure is reported with the system's text, status 1.
"$travok" -f "$example" >/dev/full 2>"$tmp/full_err"
status=$?
if [ "$status" != 1 ]; then
  echo "writing to /dev/full ended with status $status"; fail=1
fi
if [ "$(grep -c 'error writing standard output: No space left on device' "$tmp/full_err")" != 1 ]; then
  echo "no single write failure line:"; tail -3 "$tmp/full_err"; fail=1
fi
# A full disk in the middle of a file: four records of 2000 record lines,
# 74 KB each, fill standard output's 256 KiB block in the fourth. Its lines
# cannot be written, so it gets no report lines; the failure is the last line.
four=$tmp/four.txt
printf 'Lower bound : -10\nUpper bound : 10\nw\n' >"$four"
for r in 1 2 3 4; do printf '[0,2,0,1,0] r%d\n' "$r" >>"$four"; done
"$travok" -i 1 -f "$four" >/dev/full 2>"$tmp/full_err"
status=$?
reports=$(grep -c '^file=.*, maxdev=' "$tmp/full_err")
last=$(tail -n 1 "$tmp/full_err")
if [ "$status" != 1 ] || [ "$reports" != 3 ] ||
  [ "$last" != "error writing standard output: No space left on device" ]; then
  echo "full disk in the fourth record: status $status, $reports report lines, last line: $last"
  fail=1
fi
exit $fail
