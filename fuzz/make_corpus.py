#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from the readable cases below.

Run from anywhere: python3 fuzz/make_corpus.py. The files are committed; this
script documents what each one holds and rewrites them after a change of the
input layouts in the harnesses.
"""
import math
import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

# ---------------------------------------------------------------- fuzz_file
# Byte 0: bit 0 unsigned, 1 truncate, 2 no correction, 3 microsecond units,
# 4 decimal, bits 5-7 index into 32,16,8,4,2,1 ms, or 6 and 7 for --minimax
# with 32 and 1 ms. Byte 1: -m index (low nibble), -r index (high nibble)
# into the harness's `limits`, 0 = not given. Byte 2: bit 0 --summary, bit 1
# --minimax first, bit 2 the switches grouped and the values glued.
UNSIGNED, TRUNCATE, NO_CORR, MICRO, DECIMAL = 1, 2, 4, 8, 16
SUMMARY, MINIMAX_FIRST, GROUPED = 1, 2, 4
MS = {32: 0, 16: 1, 8: 2, 4: 3, 2: 4, 1: 5}
MS_MINIMAX = {32: 6, 1: 7}
LIMIT = {"default": 0, 10.0: 1, 90.0: 2, 1.0: 3, 100.0: 4, 0.0: 5, "nan": 12, "inf": 11}


def settings(flags=0, ms=32, maxv="default", rng="default", minimax=False, line=SUMMARY):
    interval = MS_MINIMAX[ms] if minimax else MS[ms]
    return bytes([flags | (interval << 5), LIMIT[maxv] | (LIMIT[rng] << 4), line])


def header(upper=10, lower=None, name="ramp"):
    lower = -upper if lower is None else lower
    return f"Lower bound : {lower}\nUpper bound : {upper}\n{name}\n"


PARABOLA = header() + "[0,0.016,-2,0.5,1000] rising\n"
RAMP = (HERE.parent / "examples" / "ramp.txt").read_text()

file_cases = {
    "ramp_defaults": settings() + RAMP.encode(),
    "ramp_decimal_8ms_truncate": settings(DECIMAL | TRUNCATE, 8) + RAMP.encode(),
    "parabola_16ms_r10_m10": settings(0, 16, 10.0, 10.0) + PARABOLA.encode(),
    "parabola_no_correction_1ms": settings(NO_CORR, 1, 10.0, 10.0) + PARABOLA.encode(),
    "unsigned_rise": settings(UNSIGNED, 32, 10.0, 10.0)
    + (header(10, 0) + "[0,0.1,0,50,0] up\n[0.1,0.2,5,-50,0] down\n").encode(),
    "unsigned_negative_refused": settings(UNSIGNED)
    + (header() + "[0,0.01,-1,0,0] below\n").encode(),
    "micro_units": settings(MICRO, 16, 10.0, 10.0)
    + (header() + "[0,16000,-2,0.5e-6,1000e-12] rising\n[16000,16001,0,0,0]").encode(),
    "refused_record": settings(0, 16, 10.0, 10.0)
    + (PARABOLA + "[2.5,2.501,50,0,0] too-high\n[0,1,0,0,0] never-read\n").encode(),
    "not_a_record": settings() + (PARABOLA + "this is not a record\n").encode(),
    "header_mismatch": settings() + b"Lower bound -10\nUpper bound : 10\nx\n",
    "header_only": settings() + header().encode(),
    "longest_interval": settings(0, 32, 10.0, 10.0)
    + (header() + "[0,65.504,1,0,0] longest\n[0,65.505,1,0,0] too-long\n").encode(),
    "extreme_numbers": settings(0, 4, 10.0, 10.0)
    + (header() + "[-0,1e-3,-0,-0,-0] z\n[0x0p0,0x1p-9,0x1p1,0,0] h\n[0,inf,0,0,0] i\n").encode(),
    "edge_of_range": settings(DECIMAL, 2, 10.0, 10.0)
    + (header() + "[0,0.002,10,0,0] top\n[0,0.002,-10,0,0] bottom\n").encode(),
    "ramp_minimax": settings(minimax=True) + RAMP.encode(),
    "curve_below_zero_minimax_1ms": settings(UNSIGNED, 1, 10.0, 10.0, minimax=True,
                                             line=SUMMARY | GROUPED)
    + (header(10, 0) + "[0,0.002,1,0,0] flat\n[0,0.032,0,-312.5,9765.625] dip\n").encode(),
    # Refused on the command line, in either order.
    "no_correction_minimax": settings(NO_CORR, 32, minimax=True) + RAMP.encode(),
    "minimax_first_no_correction": settings(NO_CORR | TRUNCATE, 1, minimax=True,
                                            line=MINIMAX_FIRST | GROUPED) + RAMP.encode(),
    "ramp_trace_grouped": settings(TRUNCATE | DECIMAL | MICRO, 4, 90.0, 100.0, line=GROUPED)
    + RAMP.encode(),
    "gap_and_short_record": settings(0, 32, 10.0, 10.0)
    + (header() + "[0,0.1,1,0,0] a\n[0.2,0.2005,1,0,0] b\n[0.2005,0.3005,1,0,0] c\n").encode(),
    "nan_value": settings(UNSIGNED | DECIMAL, 16, 10.0, 10.0)
    + (header() + "[0,0.016,1,0,0] one\n[0,0.001,nan,0,0] nan\n").encode(),
    "limits_refused": settings(0, 32, "nan", 1.0) + PARABOLA.encode(),
    "maxv_above_range": settings(0, 32, 100.0, 1.0) + PARABOLA.encode(),
    "no_trailing_word": settings() + (header() + "[0,0.003,1,2,3]").encode(),
}

# -------------------------------------------------------------- fuzz_engine
OP = {"clear": 0, "init": 1, "prec": 2, "corr": 3, "maxstep": 4, "minstep": 5,
      "poly": 6, "max": 7, "min": 8, "dump": 9, "null": 10, "choice": 11}


def real(x):
    """The raw form: tag 1 and the 8 bytes of the double."""
    return bytes([1]) + struct.pack("<d", x)


def enum(v):
    return bytes([v]) if v < 8 else bytes([0xC0]) + struct.pack("<I", v & 0xFFFFFFFF)


def init(rng, vmax, sign=0):
    s = bytes([0, sign]) if sign in (0, 1) else bytes([0x80]) + struct.pack("<I", sign)
    return bytes([OP["init"]]) + real(rng) + real(vmax) + s


def poly(tmin, tmax, a, b, c):
    return bytes([OP["poly"]]) + b"".join(real(x) for x in (tmin, tmax, a, b, c))


def setter(name, v):
    return bytes([OP[name]]) + enum(v)


def fold(name, start=0):
    return bytes([OP[name]]) + struct.pack("<q", start)


def op(name):
    return bytes([OP[name]])


engine_cases = {
    "demo_parabola": init(10, 10) + setter("maxstep", 6) + poly(0, 0.016, 1000, 0.5, -2)
    + fold("max") + fold("min") + op("dump"),
    "unsigned_truncate_no_correction": init(10, 10, 1) + setter("prec", 1) + setter("corr", 3)
    + poly(0, 0.1, 100, 10, 1) + fold("max", -5) + fold("min", 5),
    "every_step_length": init(100, 90) + setter("maxstep", 7) + poly(0.5, 0.563, -2000, 200, 85)
    + setter("maxstep", 2) + poly(0, 0.007, 0, 1, 0) + op("dump"),
    "min_above_max": init(10, 10) + setter("maxstep", 3) + setter("minstep", 5)
    + poly(0, 0.01, 0, 0, 1) + setter("minstep", 2) + poly(0, 0.01, 0, 0, 1),
    "longest_interval": init(10, 10) + setter("maxstep", 7) + poly(0, 65.504, 0, 0.1, 1)
    + poly(0, 65.505, 0, 0, 1) + fold("max"),
    "cleared_mid_sequence": init(10, 10) + poly(0, 0.002, 1, 1, 1) + op("clear")
    + poly(0, 0.002, 1, 1, 1) + fold("min") + op("dump"),
    "null_object": op("null") + enum(2) + op("null") + enum(0xFFFFFFFF),
    "refused_settings": init(float("nan"), 1) + init(math.inf, 1) + init(1e-12, 1e-12)
    + init(10, 10, 2) + setter("prec", 3) + setter("corr", 0) + setter("maxstep", 1)
    + setter("minstep", 8) + poly(0, 0.001, 0, 0, 0),
    # Both ends of the one 1 ms fragment are 0, but the first increment is
    # almost half the signed span: b = 0x7FFCB196... fits but takes the
    # accumulator beyond its span, 0x7FFF7FFF... rounds down but its
    # correction carries to 2^63, and 0x7FFFC014... carries at once; all
    # three are refused.
    "coefficients_at_the_top": init(10, 10) + setter("maxstep", 2)
    + poly(0, 0.001, -10009000000, 10009000, 0)
    + poly(0, 0.001, -10009857269.26927, 10009857.26926927, 0)
    + poly(0, 0.001, -10009933733.733734, 10009933.733733734, 0),
    "full_range_values": init(10, 10) + poly(0, 0.004, 0, 0, 10) + poly(0, 0.004, 0, 0, -10)
    + init(10, 10, 1) + poly(0, 0.004, 0, 0, 10),
    "nan_values": init(10, 10) + poly(0, 0.001, 1e308, -1e308, 0) + poly(0, 0.001, 0, 0, math.nan),
    # the closest sets: a parabola from rest, a line, a flat top, unsigned
    # from 0, a curve that leaves the span between the ends (refused), and
    # the default choice again
    "closest_sets": init(10, 10) + setter("choice", 1) + setter("maxstep", 7)
    + poly(0, 0.05, 2000 / 9, 0, 0) + poly(0, 0.1, 0, 60, -2) + poly(0, 0.07, 0, 0, 3.3)
    + init(10, 10, 1) + setter("choice", 1) + poly(0, 0.033, 40, 0, 0)
    + poly(0, 0.001, -1e10, 1e7, 1) + setter("choice", 0) + poly(0, 0.05, 100, 1, 1),
}

# ----------------------------------------------------------- fuzz_reduction
reduction_values = [
    0, 1, -1, 32767, 32768, -32768, -32769, 65535,
    0x12346000,            # a tie: rounds to the even field
    -0x12346000,
    0x7FFF7FFFFFFFFFFF,    # largest value that rounds below 2^63
    0x7FFF800000000000,    # rounding carries to 2^63
    0x7FFFFFFFFFFFFFFF,
    -0x8000000000000000,
    -0x4000400000000001,
]


# --------------------------------------------------------------- fuzz_check
# Byte 0: bit 0 unsigned, bit 1 microsecond units; then record lines for the
# harness's polynomial file (parabola 32+16 ms, linear 2+1, flat 2, one that
# wraps 32, one beyond the span 32, a dip 16): as travok wrote them (the one
# that wraps by an earlier travok, which did not refuse it), and broken.
SIGNED_LINES = """0X6CDD  16 0X6A7A  24 0X1958B67E 7 6
0X6CDD  16 0X6B25  31 0X2686D7F3 6 6
0X0000   0 0X530E  32 0X06562D9F 3 6
0X0000   0 0X530E  32 0X08DF0CAC 2 6
0X0000   0 0X0000   0 0X260511BE 3 6
0XB6E9  22 0X4760  36 0X00000000 7 6
0XA99F  21 0X5AD7  35 0X00000000 7 6
0X550D  16 0XACF3  29 0X0040E31A 6 6
"""
UNSIGNED_DECIMAL_LINES = """27869 17 27258 25 850488573 7 6
27869 17 27429 32 1292742631 6 6
0 0 21262 33 212622143 3 6
0 0 21262 33 297671000 2 6
0 0 0 0 1275732860 3 6
-18711 23 18272 37 0 7 6
-22113 22 23255 36 0 7 6
21773 17 -21261 30 8504885 6 6
"""
check_cases = {
    "signed_hex": bytes([0]) + SIGNED_LINES.encode(),
    "unsigned_decimal": bytes([1]) + UNSIGNED_DECIMAL_LINES.encode(),
    "crlf": bytes([0]) + SIGNED_LINES.replace("\n", "\r\n").encode(),
    "too_few": bytes([0]) + "".join(SIGNED_LINES.splitlines(True)[:3]).encode(),
    "too_many": bytes([0]) + (SIGNED_LINES + SIGNED_LINES).encode(),
    "tag_too_long": bytes([0]) + SIGNED_LINES.replace(" 3 6", " 7 6", 1).encode(),
    "bad_field": bytes([0]) + SIGNED_LINES.replace("0X6A7A", "0X6A7G").encode(),
    "shift_beyond": bytes([0]) + SIGNED_LINES.replace(" 24 ", " 49 ").encode(),
    "micro_units": bytes([2]) + SIGNED_LINES.encode(),
}


# ------------------------------------------------------------ fuzz_manifest
# Byte 0 even: a converter profile's TOML text; odd: a manifest's JSON.
PROFILE, MANIFEST = bytes([0]), bytes([1])
SHA = "0123456789abcdef" * 4
MANIFEST_TEXT = """{
  "format": "travok-records-manifest",
  "version": 1,
  "program": {"name": "travok", "version": "1.2.0"},
  "converter": {"range": 1000.0, "signed": false, "value_max": 858.4158415841584,
                "rounding": "round", "correction": "end", "longest_ms": 32,
                "accumulator_unit": 5.421010862427522e-17, "c_step": 2.3283064365386963e-07,
                "profile": "conv.toml"},
  "source": {"name": "booster.txt", "size": 154, "sha256": "%s", "microsecond_units": false,
             "lower": 0.0, "upper": 850.0, "records": 4},
  "records": {"name": "booster.rec", "size": 540, "sha256": "%s", "lines": 15,
              "fragments": 15, "layout": "hexadecimal"},
  "timeline": {"start_ms": 0.0, "length_ms": 350, "gaps": 0, "overlaps": 0,
               "lengths_not_whole": 0},
  "deviation": {"largest": 0.0068, "line": 4, "fragment": 0, "t": 0.032},
  "handover": {"largest": 0.0068},
  "sample": {"line": 8, "c": -644245094, "value": 850.0},
  "design": {"description": {"name": "booster.toml", "sha256": "%s"}, "tolerance": null,
             "end_to_end": null}
}
""" % (SHA, SHA, SHA)
manifest_cases = {
    "profile_full": PROFILE + b'[converter]\nrange = 1000\nsigned = false\nvalue_max = 990.5\n'
                              b'rounding = "truncate"\ncorrection = "minimax"\nlongest_ms = 8\n',
    "profile_in_description": PROFILE + b'bounds = [0, 40]\n[converter]\nrange = 40\n'
                                        b'[[segment]]\nkind = "plateau"\nduration = 0.01\n',
    "profile_refused": PROFILE + b'[converter]\nrange = 10\nvalue_max = 11\nlongest = 3\n',
    "manifest": MANIFEST + MANIFEST_TEXT.encode(),
    "manifest_other_version": MANIFEST + MANIFEST_TEXT.replace('"version": 1',
                                                               '"version": 2').encode(),
}


def write(name, cases):
    folder = CORPUS / name
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for key, data in cases.items():
        (folder / key).write_bytes(data)


def main():
    write("fuzz_file", file_cases)
    write("fuzz_engine", engine_cases)
    write("fuzz_check", check_cases)
    write("fuzz_manifest", manifest_cases)
    write("fuzz_reduction",
          {f"v_{v & 0xFFFFFFFFFFFFFFFF:016x}": struct.pack("<q", v) for v in reduction_values})
    return 0


if __name__ == "__main__":
    sys.exit(main())
