#!/usr/bin/env bash
# How travok's two streams behave: interleaving when both go to one file,
# and a failure to write standard output.
set -u
travok=$1
example=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# Both streams into one file: for every record its engine lines, then its
# record lines, then its two report lines.
"$travok" -f "$example" >"$tmp/both" 2>&1
"$travok" -f "$example" >"$tmp/out" 2>"$tmp/err"
if ! awk '
  /^0X/ { if (prev !~ /^(0X|poly\([0-9]+\): corrected dev=)/) bad = bad "record line after: " prev "\n" }
  /^file=.*, maxdev=/ { if (prev !~ /^0X/) bad = bad "report line after: " prev "\n" }
  { prev = $0 }
  END { printf "%s", bad; exit bad != "" }' "$tmp/both"; then
  echo "interleaving broken"; fail=1
fi
# The shared file holds exactly the bytes of the two streams, merged.
if ! cmp -s <(grep '^0X' "$tmp/both") "$tmp/out" || ! cmp -s <(grep -v '^0X' "$tmp/both") "$tmp/err"; then
  echo "shared file differs from the separate streams"; fail=1
fi

# A full disk: the failure is reported with the system's text, status 1.
"$travok" -f "$example" >/dev/full 2>"$tmp/full_err"
status=$?
if [ "$status" != 1 ]; then
  echo "writing to /dev/full ended with status $status"; fail=1
fi
if [ "$(grep -c 'error writing standard output: No space left on device' "$tmp/full_err")" != 1 ]; then
  echo "no single write failure line:"; tail -3 "$tmp/full_err"; fail=1
fi
exit $fail
