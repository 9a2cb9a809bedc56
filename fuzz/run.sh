#!/usr/bin/env bash
# Builds the libFuzzer harnesses with the "fuzz" preset and runs each for
# SECONDS on a scratch copy of its seed corpus, one after the other.
#
#   bash fuzz/run.sh SECONDS
#
# Before fuzzing, each harness replays its saved reproducers in
# fuzz/regressions/NAME/. Exits non-zero if a reproducer still fails or a
# harness finds a crash, a timeout or a leak; the input is then in
# build-fuzz/artifacts/NAME/ and the log in build-fuzz/fuzz-logs/NAME.log.
set -euo pipefail

seconds=${1:-}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: bash fuzz/run.sh SECONDS" >&2
  exit 2
fi
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build-fuzz/fuzz
scratch=build-fuzz/corpus-run
logs=build-fuzz/fuzz-logs
artifacts=build-fuzz/artifacts
mkdir -p "$scratch" "$logs" "$artifacts"

# name, longest input, extra options. A file of 4 KiB holds a few hundred
# records of up to 2047 fragments each; an engine input of 2 KiB some fifty
# operations; the reduction reads 8 bytes; 4 KiB of record lines are about a
# hundred lines; 4 KiB of description some forty segments; a manifest
# takes about 1.2 KiB; 4 KiB of cycle a few channels of a few segments.
harnesses=(
  "fuzz_file 4096 -dict=fuzz/fuzz_file.dict"
  "fuzz_engine 2048"
  "fuzz_reduction 8"
  "fuzz_check 4096 -dict=fuzz/fuzz_check.dict"
  "fuzz_design 4096 -dict=fuzz/fuzz_design.dict"
  "fuzz_manifest 4096 -dict=fuzz/fuzz_manifest.dict"
  "fuzz_cycle 4096 -dict=fuzz/fuzz_cycle.dict"
)

# Stacks in the reports of UndefinedBehaviorSanitizer too.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

status=0
for entry in "${harnesses[@]}"; do
  read -r name max_len extra <<<"$entry"
  log=$logs/$name.log
  echo "== $name: ${seconds}s"

  regressions=(fuzz/regressions/"$name"/*)
  if [ -e "${regressions[0]}" ]; then
    if ! "$bin/$name" "${regressions[@]}" >"$logs/$name.regressions.log" 2>&1; then
      echo "$name: a saved reproducer still fails:"
      tail -n 40 "$logs/$name.regressions.log"
      status=1
    fi
  fi

  rm -rf "${scratch:?}/$name"
  mkdir -p "$scratch/$name" "$artifacts/$name"
  cp fuzz/corpus/"$name"/* "$scratch/$name/"
  rc=0
  # shellcheck disable=SC2086 # $extra holds whole options
  "$bin/$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name/" $extra \
    "$scratch/$name" >"$log" 2>&1 || rc=$?
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$log" || true
  if [ "$rc" -ne 0 ]; then
    echo "$name: FAILED (status $rc), see $log and $artifacts/$name/"
    tail -n 80 "$log"
    status=1
  fi
done
exit $status
