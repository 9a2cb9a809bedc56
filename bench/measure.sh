#!/usr/bin/env bash
# Measures travok end to end on generated ramps and prints a Markdown table:
# time against cat writing the same bytes, write calls, peak memory,
# instructions per fragment and the order of the lines in a shared file.
# Below the table, callgrind's hot spots (unless -q).
#
# usage: bench/measure.sh [-n records] [-m short_records] [-c callgrind_records]
#                         [-r runs] [-s seed] [-d scratch_dir] [-b baseline_travok] [-q]
# With -b, another build of travok (an earlier commit's, say) is timed in the
# same rounds with standard error on /dev/null.
# Needs cmake, g++, python3, strace, valgrind and GNU time (/usr/bin/time).
set -euo pipefail
export LC_ALL=C

records=20000
short_records=1000000
cg_records=2000
runs=5
seed=1
scratch=
hotspots=1
baseline=
while getopts "n:m:c:r:s:d:b:q" opt; do
  case $opt in
  n) records=$OPTARG ;;
  m) short_records=$OPTARG ;;
  c) cg_records=$OPTARG ;;
  r) runs=$OPTARG ;;
  s) seed=$OPTARG ;;
  d) scratch=$OPTARG ;;
  b) baseline=$OPTARG ;;
  q) hotspots=0 ;;
  *) sed -n 7,9p "$0" >&2; exit 2 ;;
  esac
done
command_line="bench/measure.sh -n $records -m $short_records -c $cg_records -r $runs -s $seed"

missing=()
for tool in cmake:cmake g++:g++ python3:python3 strace:strace valgrind:valgrind \
  callgrind_annotate:valgrind /usr/bin/time:time; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing tools: apt-get install ${missing[*]}" >&2
  exit 1
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
travok=$build/travok
check=$build/travok-check
# The breakdown by function needs the functions: a second build without
# link-time optimisation, whose inlining would merge them.
split_build=$root/build-bench-split
split_travok=$split_build/travok
if [ -n "$scratch" ]; then
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/travok-measure.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
fi
say() { echo "measure: $*" >&2; }

# -g only adds symbols and line tables for callgrind; the code is Release's.
say "building travok (Release) in $build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
  -DTRAVOK_BUILD_TESTS=OFF && cmake --build "$build" --target travok travok-check -j2 &&
  cmake -S "$root" -B "$split_build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
    -DTRAVOK_BUILD_TESTS=OFF -DTRAVOK_LTO=OFF &&
  cmake --build "$split_build" --target travok -j2; } >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log" >&2
  exit 1
fi

say "generating files in $scratch"
gen() { python3 "$root/bench/gen_ramps.py" "$@" 2>&1 >/dev/null | sed -n 's/.*fragments=//p'; }
ramps=$scratch/ramps.txt
short=$scratch/short.txt
small=$scratch/small.txt
fragments=$(gen "$records" --seed "$seed" -o "$ramps")
short_fragments=$(gen "$short_records" --seed "$seed" --short -o "$short")
cg_fragments=$(gen "$cg_records" --seed "$seed" -o "$small")

group() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }

# 1. End to end. A first run captures the two streams that cat then copies.
# The three variants take turns in every round; each keeps its best time.
say "end to end, best of $runs"
"$travok" -f "$ramps" >"$scratch/ref.out" 2>"$scratch/ref.err" || {
  echo "travok failed on $ramps" >&2
  tail -3 "$scratch/ref.err" >&2
  exit 1
}
out_bytes=$(stat -c %s "$scratch/ref.out")
err_bytes=$(stat -c %s "$scratch/ref.err")
run_travok() { "$travok" -f "$ramps" >"$scratch/t.out" 2>"$scratch/t.err"; }
run_cat() { cat "$scratch/ref.out" >"$scratch/c.out"; cat "$scratch/ref.err" >"$scratch/c.err"; }
run_null() { "$travok" -f "$ramps" >/dev/null 2>/dev/null; }
# Standard error on the null device: the engine formats no line.
run_quiet() { "$travok" -f "$ramps" >"$scratch/t.out" 2>/dev/null; }
run_baseline_quiet() { "$baseline" -f "$ramps" >"$scratch/t.out" 2>/dev/null; }
# The closest parameter sets, searched per fragment, in the same conditions.
run_minimax_quiet() { "$travok" --minimax -f "$ramps" >"$scratch/t.out" 2>/dev/null; }
# Every step of every fragment checked, by the closed form.
run_check() { "$check" "$ramps" >"$scratch/k.out"; }
best_travok=999999 best_cat=999999 best_null=999999 best_quiet=999999 best_baseline=999999
best_check=999999 best_minimax=999999
elapsed() {
  rm -f "$scratch"/t.out "$scratch"/t.err "$scratch"/c.out "$scratch"/c.err
  local start=$EPOCHREALTIME
  "$1"
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v b="$2" 'BEGIN { d = e - s; print (d < b ? d : b) }'
}
for ((i = 0; i < runs; i++)); do
  best_travok=$(elapsed run_travok "$best_travok")
  best_cat=$(elapsed run_cat "$best_cat")
  best_null=$(elapsed run_null "$best_null")
  best_quiet=$(elapsed run_quiet "$best_quiet")
  best_check=$(elapsed run_check "$best_check")
  best_minimax=$(elapsed run_minimax_quiet "$best_minimax")
  if [ -n "$baseline" ]; then
    best_baseline=$(elapsed run_baseline_quiet "$best_baseline")
  fi
done
run_travok
cmp -s "$scratch/t.out" "$scratch/ref.out" && cmp -s "$scratch/t.err" "$scratch/ref.err" \
  || say "warning: two runs on the same file wrote different bytes"

# 2. Write calls, streams apart and together. The shared file of the second
# run is checked in step 5.
say "write calls (strace)"
writes() { awk '$NF == "write" { print $4 }' "$1"; }
strace -f -c -e trace=write -o "$scratch/strace.apart" "$travok" -f "$ramps" \
  >"$scratch/s.out" 2>"$scratch/s.err"
strace -f -c -e trace=write -o "$scratch/strace.both" "$travok" -f "$ramps" \
  >"$scratch/both" 2>&1
writes_apart=$(writes "$scratch/strace.apart")
writes_both=$(writes "$scratch/strace.both")
per_record() { awk -v w="$1" -v r="$records" 'BEGIN { printf "%.3f", w / r }'; }

# 3. Peak memory.
say "peak memory (/usr/bin/time)"
rss() {
  /usr/bin/time -v -o "$scratch/time.txt" "$@" >/dev/null 2>/dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt"
}
rss_short=$(rss "$travok" -f "$short")
rss_ramps=$(rss "$travok" -f "$ramps")
rss_check_short=$(rss "$check" --csv "$scratch/check.csv" "$short")
rss_check_ramps=$(rss "$check" --csv "$scratch/check.csv" "$ramps")

# 4. Instructions, from one callgrind profile of the whole program.
#
# Callgrind counts every instruction once, at a source line of a function,
# and every call with its inclusive cost at the line it is made from; code
# inlined from another file keeps that file's name. The formatting and
# writing of output (the "diagnostics" inside the engine) is:
#   - instructions at lines of fmt/fmt.h, src/diag.h, src/diag.cpp or of the
#     C++ library's charconv headers: the put_* helpers, the engine's line
#     buffer, integer to_chars,
#     wherever the compiler inlined them;
#   - the whole inclusive cost of every call made from such a line (fwrite,
#     double to_chars, ilogb, memcpy ...);
#   - calls from any other line into libc's or libstdc++'s output functions
#     (fwrite, fputs, fprintf, vfprintf, to_chars ...), and whole functions
#     that only wrap a line (DIAG_FUNCS);
#   - for a call to another function of the program, the callee's own share
#     of output, applied to that call's inclusive cost.
# The engine's arithmetic is accu_poly()'s inclusive cost minus its output:
#   without diagnostics = (accu_poly total - its formatting and writing) / fragments
say "instructions (callgrind, $cg_records records)"
valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.all" --log-file="$scratch/vg.log" \
  "$split_travok" -f "$small" >"$scratch/cg.out" 2>"$scratch/cg.err"
# The program as built: both streams to files, and standard error on the
# null device, where no engine line is formatted.
valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.lto" --log-file="$scratch/vg.lto.log" \
  "$travok" -f "$small" >"$scratch/cg.lto.out" 2>"$scratch/cg.lto.err"
valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.quiet" --log-file="$scratch/vg.quiet.log" \
  "$travok" -f "$small" >"$scratch/cg.quiet.out" 2>/dev/null
cg_lto_total=$(( $(sed -n 's/^summary: //p' "$scratch/cg.lto") / cg_fragments ))
cg_quiet_total=$(( $(sed -n 's/^summary: //p' "$scratch/cg.quiet") / cg_fragments ))
# Run from the scratch directory: callgrind_annotate shortens the paths under
# its working directory and then lists some functions twice.
for mode in no yes; do
  (cd "$scratch" && callgrind_annotate --auto=no --inclusive=$mode --threshold=100 cg.all \
    >"annotate.$mode" 2>/dev/null)
done
eval "$(DIAG_FUNCS='hex_pair_line' python3 - "$scratch" "$cg_fragments" "$hotspots" <<'EOF'
import os, re, sys
from collections import defaultdict

scratch, fragments, hotspots = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
FORMAT_FILE = re.compile(r"(^|/)(fmt\.h|diag\.(h|cpp))$|/charconv(\.h)?$")
OUTPUT_LIB = re.compile(r"/lib(c|stdc\+\+)\.so")
OUTPUT_FN = re.compile(r"fwrite|fputs|fputc|putc|printf|fflush|to_chars|_IO_|\bwrite\b")
DIAG_FN = re.compile(os.environ["DIAG_FUNCS"])

# The callgrind file: names are compressed as "(id) name" the first time and
# "(id)" afterwards; a cost line is "<line> <Ir>".
names = {}
def name(value):
    m = re.match(r"\((\d+)\)(?: (.*))?", value)
    if not m:
        return value
    if m.group(2) is not None:
        names[m.group(1)] = m.group(2)
    return names[m.group(1)]

self_cost = defaultdict(int)   # function -> instructions at its own lines
fmt_cost = defaultdict(int)    # function -> of those, at formatting lines
calls = defaultdict(list)      # function -> [(from a formatting line, callee, inclusive)]
obj_of = {}
total = 0
ob = fl = fi = fn = cob = cfn = None
pending_call = False
for line in open(os.path.join(scratch, "cg.all")):
    line = line.rstrip("\n")
    key, eq, value = line.partition("=")
    if eq and key in ("ob", "fl", "fi", "fe", "fn", "cob", "cfi", "cfl", "cfn", "calls"):
        if key == "ob": ob = name(value)
        elif key == "fl": fl = fi = name(value)
        elif key in ("fi", "fe"): fi = name(value)
        elif key == "fn": fn = name(value); fi = fl; obj_of[fn] = ob; cob = None
        elif key == "cob": cob = name(value)
        elif key in ("cfi", "cfl"): name(value)
        elif key == "cfn": cfn = name(value); obj_of.setdefault(cfn, cob or ob)
        elif key == "calls": pending_call = True
        continue
    if line.startswith("summary:") or line.startswith("totals:"):
        total = int(line.split()[1])
        continue
    if not line or not (line[0].isdigit() or line[0] in "+-*"):
        continue
    parts = line.split()
    cost = int(parts[1]) if len(parts) > 1 else 0
    at_format = bool(FORMAT_FILE.search(fi or ""))
    if pending_call:
        calls[fn].append((at_format, cfn, cost))
        pending_call = False
        cob = None
    else:
        self_cost[fn] += cost
        if at_format:
            fmt_cost[fn] += cost

inclusive = {}
def incl(f):
    if f not in inclusive:
        inclusive[f] = self_cost[f] + sum(c for _, _, c in calls[f])
    return inclusive[f]

output, busy = {}, set()
def out(f):
    """Instructions of f and its callees that format or write output."""
    if f in output:
        return output[f]
    if DIAG_FN.search(f) or (OUTPUT_LIB.search(obj_of.get(f) or "") and OUTPUT_FN.search(f)):
        output[f] = incl(f)
        return output[f]
    if f in busy:
        return 0
    busy.add(f)
    o = fmt_cost[f]
    for at_format, callee, c in calls[f]:
        if at_format:
            o += c
        elif incl(callee) > 0:
            o += c * out(callee) / incl(callee)
    busy.discard(f)
    output[f] = o
    return o

def called(pattern):
    """Inclusive cost of every call to the function whose name matches, and its output."""
    fns = [f for f in self_cost.keys() | set(inclusive) if re.fullmatch(pattern, f)]
    arcs = [(callee, c) for f in list(calls) for _, callee, c in calls[f] if callee in fns]
    cost = sum(c for _, c in arcs)
    return cost, sum(c * out(callee) / incl(callee) for callee, c in arcs if incl(callee))

poly, poly_out = called(r"accu_poly")
maxdev, maxdev_out = called(r"accu_find_max_deviation")
records_out, _ = called(r"(poly_out|poly_lines)\(.*")
per = lambda x: round(x / fragments)
print("cg_total=%d cg_poly=%d cg_poly_diag=%d cg_maxdev=%d cg_out=%d cg_rest=%d"
      % (per(total), per(poly), per(poly_out), per(maxdev), per(records_out),
         per(total - poly - maxdev - records_out)))
print("cg_arith=%d cg_diag_share=%.0f cg_poly_diag_share=%.0f cg_nodiag_program=%d"
      % (per(poly - poly_out), 100.0 * (poly_out + maxdev_out) / total,
         100.0 * poly_out / poly, per(total - poly_out - maxdev_out)))

# Hot spots from callgrind_annotate's listings, names shortened.
line_re = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*?)(?: \[(/[^\]]*)\])?$")
def entries(path):
    rows, started = [], False
    for line in open(path, errors="replace"):
        m = line_re.match(line)
        if not m:
            if rows and not line.strip():
                break
            started = started or "file:function" in line
            continue
        if started:
            f, _, fn = m.group(2).partition(":")
            rows.append((int(m.group(1).replace(",", "")), f, fn, m.group(3) or ""))
    return rows

def short(fn):
    fn = fn.replace("(anonymous namespace)", "{anon}").replace(" [clone .constprop.0]", "")
    for pat in (r"<[^<>]*>", r"\([^()]*\)"):
        while re.search(pat, fn):
            fn = re.sub(pat, "", fn)
    return fn.split(" ")[-1]

def top(rows, n=15):
    # An entry without an object is code inlined from that file into the
    # function; the one named after the function's own file repeats it.
    own = {(os.path.basename(f), fn) for _, f, fn, obj in rows if obj}
    keep = []
    for c, f, fn, obj in sorted(rows, key=lambda r: -r[0]):
        if re.search(r"below main|__libc_start|^0x", fn) or "ld-linux" in obj:
            continue
        if not obj and (os.path.basename(f), fn) in own:
            continue
        where = "[%s]" % os.path.basename(obj) if obj else "(inlined)"
        keep.append("%12s  %5.1f%%  %s:%s %s" % (format(c, ","), 100.0 * c / total,
                                                 os.path.basename(f), short(fn), where))
    return "\n".join(keep[:n])

if hotspots:
    with open(os.path.join(scratch, "hotspots.txt"), "w") as h:
        h.write("Inclusive (with callees):\n%s\n\nSelf:\n%s\n"
                % (top(entries(os.path.join(scratch, "annotate.yes"))),
                   top(entries(os.path.join(scratch, "annotate.no")))))
EOF
)"

# 5. Both streams in one file: per record its engine lines, its record lines
# (as many as the engine reported fragments), then its two report lines; and
# the shared file holds exactly the bytes of the two separate streams.
say "interleaving"
interleave_result=$(awk -v records="$records" '
  function fail(msg) { if (bad == "") bad = "line " NR ": " msg; }
  /^0X/ { if (state == "engine" && frags == 0) fail("record line without engine lines")
          else if (state != "engine" && state != "record") fail("record line after report")
          state = "record"; recs++; next }
  /^file=.*, maxdev=/ { if (state != "record") fail("report without record lines")
          if (recs != frags) fail(recs " record lines for " frags " fragments")
          state = "report1"; next }
  /^file=.*, line=/ { if (state != "report1") fail("second report line out of place")
          blocks++; state = "engine"; frags = 0; recs = 0; next }
  { if (state == "record" || state == "report1") fail("engine line inside a record block")
    if ($0 ~ /^poly\([0-9]+\): corrected dev=/) frags++
    state = "engine" }
  END { if (blocks != records) fail(blocks " record blocks for " records " records")
        print bad == "" ? "ok" : bad }' "$scratch/both")
if [ "$interleave_result" = ok ]; then
  if ! cmp -s <(grep '^0X' "$scratch/both") "$scratch/ref.out" \
    || ! cmp -s <(grep -v '^0X' "$scratch/both") "$scratch/ref.err"; then
    interleave_result="the shared file differs from the separate streams"
  fi
fi
if [ "$interleave_result" = ok ]; then
  interleave_cell="unchanged: $(group "$records") record blocks in order, same bytes as the two streams"
else
  interleave_cell="**BROKEN**: $interleave_result"
fi

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -n "$(git -C "$root" status --porcelain -- src programs include 2>/dev/null)" ] && commit="$commit + uncommitted changes"
cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
secs() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }

cat <<EOF
Measured with \`$command_line\` ($commit; $(nproc) cores, $cpu; best of $runs runs, interleaved).

| measurement | value |
|---|---|
| input | $(group "$records") records, $(group "$fragments") fragments; output $(mb "$out_bytes") stdout + $(mb "$err_bytes") stderr |
| travok, stdout and stderr to two files | $(secs "$best_travok") |
| cat of the same bytes to two files | $(secs "$best_cat") |
| ratio travok / cat | $(ratio "$best_travok" "$best_cat") |
| travok, both streams to /dev/null | $(secs "$best_null") |
| travok, stdout to a file, stderr to /dev/null (no engine line formatted) | $(secs "$best_quiet") |$(
  [ -n "$baseline" ] && printf '\n| the same with the baseline (%s) | %s |\n| ratio baseline / travok | %s |' \
    "$baseline" "$(secs "$best_baseline")" "$(ratio "$best_baseline" "$best_quiet")")
| travok --minimax, the same (the closest parameter set of every fragment) | $(secs "$best_minimax") |
| ratio travok --minimax / travok, fragments per second with --minimax | $(ratio "$best_minimax" "$best_quiet"), $(awk -v f="$fragments" -v s="$best_minimax" 'BEGIN { printf "%.2f million", f / s / 1e6 }') |
| write calls, streams to two files | $(group "$writes_apart") ($(per_record "$writes_apart") per record) |
| write calls, both streams to one file (2>&1) | $(group "$writes_both") ($(per_record "$writes_both") per record) |
| peak RSS, $(group "$short_records") records of 1 to 5 ms ($(group "$short_fragments") fragments) | $(group "$rss_short") KiB |
| peak RSS, the $(group "$records")-record file | $(group "$rss_ramps") KiB |
| travok-check, closed form, on the $(group "$records")-record file (rows to a file) | $(secs "$best_check") |
| ratio travok-check / travok with both streams to files | $(ratio "$best_check" "$best_travok") |
| peak RSS of travok-check with --csv, the short records / the $(group "$records")-record file | $(group "$rss_check_short") KiB / $(group "$rss_check_ramps") KiB |
| instructions per fragment, the program as built ($(group "$cg_records") records, callgrind) | $(group "$cg_lto_total") |
| &nbsp;&nbsp;the same with stderr on /dev/null | $(group "$cg_quiet_total") |
| instructions per fragment, whole program without link-time optimisation, split by function below | $(group "$cg_total") |
| &nbsp;&nbsp;in accu_poly() | $(group "$cg_poly"), of which formatting and writing diagnostics $(group "$cg_poly_diag") ($cg_poly_diag_share %) |
| &nbsp;&nbsp;in accu_find_max_deviation() (one diagnostic line) | $(group "$cg_maxdev") |
| &nbsp;&nbsp;in the record lines (poly_lines(), poly_out()) | $(group "$cg_out") |
| &nbsp;&nbsp;elsewhere (reading, report lines, start-up) | $(group "$cg_rest") |
| share of per-fragment diagnostics in all instructions | $cg_diag_share % |
| instructions per fragment without diagnostics: accu_poly()'s arithmetic | $(group "$cg_arith") |
| &nbsp;&nbsp;whole program without per-fragment diagnostics | $(group "$cg_nodiag_program") |
| both streams to one file | $interleave_cell |
EOF

if [ "$hotspots" = 1 ]; then
  echo
  echo "Callgrind hot spots, whole program, $(group "$cg_records") records (not for the README):"
  echo '```'
  cat "$scratch/hotspots.txt"
  echo '```'
fi
