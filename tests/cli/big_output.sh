#!/usr/bin/env bash
# Output of many blocks: a file of 400 ramps (about 3.8 MB of text) against
# the independent model, with the streams going to files, to pipes, and
# appended to files that already hold an odd number of bytes, so that the
# blocks are cut at page boundaries of the file in every position.
set -u
travok=$1
python=$2
model=$3
generator=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

"$python" "$generator" 400 --seed 9 -o "$tmp/ramps.txt" 2>/dev/null
"$python" "$model" -f "$tmp/ramps.txt" >"$tmp/expect.out" 2>"$tmp/expect.err"
expect_status=$?

check() { # name, stdout file, stderr file, status
  if [ "$4" != "$expect_status" ]; then
    echo "$1: status $4, expected $expect_status"; fail=1
  fi
  cmp -s "$2" "$tmp/expect.out" || { echo "$1: stdout differs from the model"; fail=1; }
  cmp -s "$3" "$tmp/expect.err" || { echo "$1: stderr differs from the model"; fail=1; }
}

"$travok" -f "$tmp/ramps.txt" >"$tmp/out" 2>"$tmp/err"
check files "$tmp/out" "$tmp/err" $?

{ {
  "$travok" -f "$tmp/ramps.txt" 2>&3
  echo $? >"$tmp/pipe.status"
} | cat >"$tmp/pipe.out"; } 3>&1 | cat >"$tmp/pipe.err"
check pipes "$tmp/pipe.out" "$tmp/pipe.err" "$(cat "$tmp/pipe.status")"

head -c 1001 /dev/zero >"$tmp/app.out"
head -c 4095 /dev/zero >"$tmp/app.err"
"$travok" -f "$tmp/ramps.txt" >>"$tmp/app.out" 2>>"$tmp/app.err"
status=$?
tail -c +1002 "$tmp/app.out" >"$tmp/app.out.tail"
tail -c +4096 "$tmp/app.err" >"$tmp/app.err.tail"
check appended "$tmp/app.out.tail" "$tmp/app.err.tail" $status
exit $fail
