#!/usr/bin/env bash
# Runs travok in one case folder and compares its stdout, stderr and exit
# status with the case's expected files:
#   args           the arguments, one per line (an empty line is an empty argument)
#   stdout.exact   expected standard output (absent: empty)
#   stderr.exact   expected standard error
#   status         expected exit status
# The program is started as "travok", so its own messages name it that way.
set -u
travok=$1
case_dir=$2
cd "$case_dir" || exit 2
args=()
if [ -f args ]; then
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < args
fi
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
(exec -a travok "$travok" "${args[@]}") >"$out" 2>"$err"
status=$?
fail=0
expect_out=stdout.exact
[ -f "$expect_out" ] || expect_out=/dev/null
if ! cmp -s "$out" "$expect_out"; then
  echo "stdout differs:"; diff "$expect_out" "$out" | head -20; fail=1
fi
if ! cmp -s "$err" stderr.exact; then
  echo "stderr differs:"; diff stderr.exact "$err" | head -20; fail=1
fi
if [ "$status" != "$(cat status)" ]; then
  echo "status $status, expected $(cat status)"; fail=1
fi
exit $fail
