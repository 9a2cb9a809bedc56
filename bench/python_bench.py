#!/usr/bin/env python3
"""Times the Python module against the C++ it wraps, and prints a Markdown table:

1. Engine.digitize() of a 2047-fragment polynomial against the same call in
   the engine's micro-benchmark (accu_bench, 2047frag_signed_corr_nolines:
   signed, corrected, no progress lines);
2. travok.convert() of the benchmark file of bench/measure.sh (20,000
   generated records, bench/gen_ramps.py --seed 1) against
   `travok -f FILE >out 2>err`, both streams to files;
3. the replay of the README's 1,240 s magnet cycle (examples/magnet_ramp.toml,
   1.24e9 steps): the bytes the whole replay would take (refused), and the
   envelope (windows of 1 ms) and the chunks, each walking every step: time,
   and the process's peak memory above what it held once the cycle was
   converted, measured in a process of its own (Linux's VmHWM, reset
   through /proc/self/clear_refs before each).

    python3 bench/python_bench.py [--build build-bench] [--rounds 7] [--records 20000]

Build first (the module is built with the benchmarks when its packages are there):
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTRAVOK_BUILD_BENCH=ON \\
        -DTRAVOK_BUILD_TESTS=OFF && cmake --build build-bench -j2
Run it with the interpreter the module was built for (the configure step
names it; /usr/bin/python3 on Debian). On a shared machine single runs
scatter: each figure is the best of its rounds, and the rounds of the
Python and the C++ side are taken in turns.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# accu_bench's case: header bounds of +-100 give the program's default
# limits; the longest interval one call takes, a slow ramp within range.
RANGE = 100.0 + 100.0 / 100.0
VALUE_MAX = 100.0 + 100.0 / 101.0
POLYNOMIAL = (0.0, 2047 * 0.032, -90.0, 2.6, 0.0005)  # t_min, t_max, C, B, A
CPP_CASE = "2047frag_signed_corr_nolines"


def best_call_time(call, calls):
    """Seconds per call of the fastest of three batches of `calls` calls."""
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        for _ in range(calls):
            call()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def cpp_call_time(accu_bench):
    """accu_bench's best repetition of the case, in seconds per call (wall)."""
    out = subprocess.run([accu_bench, "--benchmark_filter=%s$" % CPP_CASE,
                          "--benchmark_repetitions=3", "--benchmark_min_time=0.2",
                          "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return min(b["real_time"] * scale[b["time_unit"]] for b in runs)


def wall(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


# Run in a process of its own: prints JSON with the time and the peak
# resident memory above the converted cycle's of one way to walk its replay.
MAGNET_CHILD = r"""
import json, sys, time
import travok

def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024

conversion = travok.design(sys.argv[1]).convert()
way = sys.argv[2]
try:
    conversion.replay(max_bytes=0)
except travok.ReplaySizeError as e:
    whole = e.bytes
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak resident memory starts again from what is held now
held = status("VmRSS")
start = time.perf_counter()
if way == "envelope":
    windows = len(conversion.envelope(window=10000))
else:
    windows = sum(1 for _ in conversion.replay_chunks())
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "peak": status("VmHWM") - held, "held": held,
                  "whole": whole, "windows": windows}))
"""


def magnet_replay(build, way):
    """{seconds, peak, held, whole, windows} of one walk of the magnet cycle."""
    out = subprocess.run([sys.executable, "-c", MAGNET_CHILD,
                          os.path.join(ROOT, "examples", "magnet_ramp.toml"), way],
                         check=True, capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.path.join(build, "python"))).stdout
    return json.loads(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"),
                    help="the build with accu_bench, travok and the module (build-bench)")
    ap.add_argument("--rounds", type=int, default=7, help="rounds of each measurement (7)")
    ap.add_argument("--records", type=int, default=20000, help="records of the file (20000)")
    ap.add_argument("--seed", type=int, default=1, help="gen_ramps.py seed (1)")
    args = ap.parse_args()

    sys.path.insert(0, os.path.join(args.build, "python"))
    import travok

    accu_bench = os.path.join(args.build, "bench", "accu_bench")
    program = os.path.join(args.build, "travok")
    for f in (accu_bench, program):
        if not os.access(f, os.X_OK):
            sys.exit("%s is missing: build it as this script's help says" % f)

    engine = travok.Engine(RANGE, VALUE_MAX, signed=True, correction="end", longest_ms=32)
    fragments = len(engine.digitize(*POLYNOMIAL))
    assert fragments == 2047, fragments

    with tempfile.TemporaryDirectory() as scratch:
        ramps = os.path.join(scratch, "ramps.txt")
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_ramps.py"),
                        str(args.records), "--seed", str(args.seed), "-o", ramps],
                       check=True, stderr=subprocess.DEVNULL)
        out, err, lines = (os.path.join(scratch, n) for n in ("out", "err", "lines"))

        def run_program():
            with open(out, "wb") as o, open(err, "wb") as e:
                subprocess.run([program, "-f", ramps], stdout=o, stderr=e, check=True)

        def convert_and_write():
            text = travok.record_lines(travok.convert(ramps).fragments)
            with open(lines, "w") as f:
                f.write(text)

        best = {k: float("inf") for k in ("py", "cpp", "program", "convert", "written", "start")}
        for _ in range(args.rounds):
            best["py"] = min(best["py"], best_call_time(lambda: engine.digitize(*POLYNOMIAL), 100))
            best["cpp"] = min(best["cpp"], cpp_call_time(accu_bench))
            best["program"] = min(best["program"], wall(run_program))
            best["convert"] = min(best["convert"], wall(lambda: travok.convert(ramps)))
            best["written"] = min(best["written"], wall(convert_and_write))
            best["start"] = min(best["start"], wall(lambda: subprocess.run(
                [sys.executable, "-c", "import travok"], check=True,
                env=dict(os.environ, PYTHONPATH=os.path.join(args.build, "python")))))
        with open(out) as f:
            same = f.read() == open(lines).read()
        conversion = travok.convert(ramps)
    # Each walk of the cycle takes seconds: three rounds are enough.
    magnet = {}
    for way in ("envelope", "chunks"):
        runs = [magnet_replay(args.build, way) for _ in range(min(args.rounds, 3))]
        magnet[way] = min(runs, key=lambda r: r["seconds"])
        magnet[way]["peak"] = max(r["peak"] for r in runs)

    print("| measurement | best of %d rounds |" % args.rounds)
    print("|---|---|")
    print("| `Engine.digitize`, %d fragments, from Python | %.1f µs |" % (fragments,
                                                                        best["py"] * 1e6))
    print("| the same call in C++ (`accu_bench %s`) | %.1f µs |" % (CPP_CASE, best["cpp"] * 1e6))
    print("| ratio (target at most 1.5) | %.2f |" % (best["py"] / best["cpp"]))
    print("| `travok -f FILE >out 2>err`, %d records, %d fragments | %.3f s |" % (
        len(conversion.records), len(conversion.fragments), best["program"]))
    print("| `travok.convert(FILE)` | %.3f s |" % best["convert"])
    print("| ratio (target at most 2) | %.2f |" % (best["convert"] / best["program"]))
    print("| `convert`, `record_lines` and writing travok's stdout to a file%s | %.3f s |" % (
        "" if same else " (DIFFERENT from travok's!)", best["written"]))
    print("| interpreter start and `import travok` | %.3f s |" % best["start"])
    mib = 2.0**20
    print("| magnet cycle (1,240 s): `Conversion.replay()`, refused | would need %.1f GB |" % (
        magnet["envelope"]["whole"] / 1e9))
    print("| its `envelope(window=10000)`, %d windows | %.2f s, peak %.1f MiB above the "
          "converted cycle's %.1f MiB |" % (magnet["envelope"]["windows"],
                                            magnet["envelope"]["seconds"],
                                            magnet["envelope"]["peak"] / mib,
                                            magnet["envelope"]["held"] / mib))
    print("| its `replay_chunks()`, %d chunks walked | %.2f s, peak %.1f MiB |" % (
        magnet["chunks"]["windows"], magnet["chunks"]["seconds"], magnet["chunks"]["peak"] / mib))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
