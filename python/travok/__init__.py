"""travok from Python: the digitizer engine, polynomial files, checks and replays.

travok turns quadratic polynomials value(t) = A*t**2 + B*t + C into the
parameter sets of an accumulator-based function generator: per fragment of 1
to 32 ms a 16-bit a and b with their left shifts, a 32-bit start value c, a
step tag and a frequency tag. This package wraps the engine of the travok
program (the same compiled code) and its reader of polynomial files.

    Engine(range, ...)        one engine object; Engine.digitize(t_min, t_max,
                              C, B, A) gives the fragments of one polynomial
    read_file(path)           a polynomial file's header bounds and records
    convert(path, ...)        a whole file, as the program converts it
    record_lines(fragments)   the lines travok writes for fragments
    check(fragments, C, B, A, range=...)   whole-fragment figures
    replay(fragments, C, B, A, range=...)  every step: t, exact, generated,
                                           deviation
    EngineError, InputError   what a refusal or bad input raises
    Code                      the engine's result codes

Fragments, records and figures are NumPy structured arrays; see the
functions' help for their fields.

Example:

    >>> import travok
    >>> engine = travok.Engine(10.0, signed=True, longest_ms=16)
    >>> f = engine.digitize(0.0, 0.016, -2.0, 0.5, 1000.0)
    >>> travok.record_lines(f)
    '0X6DF3  16 0X6BA6  24 0XE6666666 6 6\\n'
    >>> float(f["deviationcf"][0])  # end value: exact minus generated
    9.42744591281297e-08

The engine writes no progress lines unless asked: lines=list_object collects
them, lines=callable gets them one by one. The GIL is released while the
engine works, so engines on several threads run at the same time.
"""

import collections
import enum
import os

import numpy as np

from . import _travok
from ._travok import Engine, check, record_lines

__version__ = _travok.version()

# Shown as the package's own, as they are meant to be used.
for _f in (Engine, check, record_lines):
    _f.__module__ = __name__
del _f

__all__ = [
    "Code",
    "Conversion",
    "Engine",
    "EngineError",
    "InputError",
    "PolyFile",
    "Replay",
    "check",
    "convert",
    "read_file",
    "record_lines",
    "replay",
]

Code = enum.IntEnum("Code", _travok._codes, module=__name__)
Code.__doc__ = """The engine's result codes (accu_ret_e in travokDR.h); EngineError.code."""


class EngineError(ValueError):
    """The engine refused a setting, a polynomial or a parameter set.

    code     the engine's result code, a Code (an int): e.g. Code.INVALID_POLY_RANGE_HIGH
             (5) for a value beyond value_max or an accumulator that would wrap
    text     the engine's text for it ("Invalid polynome range (high)")
    line     convert(): the refused record's line in the file; else None
    partial  convert(): a Conversion of the records before the refused one (their
             record lines are what travok writes before it stops); else None
    """

    def __init__(self, code, text, *, line=None, partial=None, detail=None):
        try:
            code = Code(code)
        except ValueError:
            pass
        message = text if line is None else "line %d: %s" % (line, text)
        if detail:
            message += " (%s)" % detail
        super().__init__(message)
        self.code = code
        self.text = text
        self.line = line
        self.partial = partial


class InputError(ValueError):
    """A polynomial file that cannot be read to its end: a header line of
    another form, or text that is not a record (the records after it would be
    lost, so the program stops there too).

    partial  what was done before: a PolyFile (read_file) or Conversion
             (convert) of the records before the text; None for a header.
    """

    def __init__(self, message, *, partial=None):
        super().__init__(message)
        self.partial = partial


PolyFile = collections.namedtuple("PolyFile", "lower upper si records")
PolyFile.__doc__ = """A polynomial file as read_file() reads it.

lower, upper  the header's bounds (never converted)
si            whether the records were read in microsecond-based units
records       structured array, one row per record: line (in the file), t_min,
              t_max (seconds), C, B, A (per second, per second squared)
"""

Replay = collections.namedtuple("Replay", "t exact generated deviation")
Replay.__doc__ = """Steps of fragments as the generator plays them (replay()).

t          seconds from the interval's start
exact      A*t**2 + B*t + C
generated  the accumulator's value times one accumulator unit
deviation  exact - generated
"""


def read_file(path, si=None):
    """read_file(path, si=None) -> PolyFile(lower, upper, si, records)

    The header bounds and the records of a polynomial file, read by the
    program's own reader: two header lines "<word> <word> : <number>", one
    word, then records "[t_min,t_max,C,B,A]" each followed by one word.
    Records in microsecond-based units (si=True, or si=None and a path that
    contains "nonsi.", as the program decides) are converted to seconds:
    times / 1e6, B * 1e6, A * 1e12. The records' line is counted as the
    program counts it (the header is lines 1 to 3, one record a line).

    Raises OSError when the file cannot be opened or read, InputError for a
    header of another form or text that is not a record (.partial holds the
    records before it).
    """
    name = os.fsencode(path)
    kind, message, line, lower, upper, si_used, records = _travok._read_file(name, si)
    result = PolyFile(lower, upper, si_used, records)
    if kind == "ok":
        return result
    if kind == "read":
        raise OSError(message.rstrip("\n"))
    if kind == "header":
        raise InputError(message.rstrip("\n"))
    raise InputError("%s: text after line %d is not a record" % (os.fsdecode(path), line),
                     partial=result)


class Conversion:
    """A polynomial file converted as travok converts it (convert()).

    path          the file
    lower, upper  the header's bounds
    value_max, range, signed
                  the interface the engine was set up with (the options, or
                  derived from the upper bound as the program derives them)
    si            whether the records were in microsecond-based units
    records       structured array, one row per record converted: line, t_min,
                  t_max (seconds), C, B, A; first, count: its fragments are
                  fragments[first:first + count]; maxdev, mindev, linedev,
                  tmindev, tmaxdev: travok's running report after the record
                  (the largest and the smallest corrected end-value deviation
                  so far, in accumulator units, never below and above 0, and
                  the line and interval of the record that last moved one)
    fragments     every fragment, record after record, with the fields of
                  Engine.digitize()

    record_lines(conversion.fragments) is travok's standard output for the
    file, byte for byte.
    """

    __slots__ = ("path", "lower", "upper", "value_max", "range", "signed", "si", "records",
                 "fragments")

    def __init__(self, path, limits, is_signed, si, records, fragments):
        self.path = path
        self.lower, self.upper, self.value_max, self.range = limits
        self.signed = is_signed
        self.si = si
        self.records = records
        self.fragments = fragments

    @property
    def interface(self):
        """{'range', 'value_max', 'signed'}: the keywords of check() and replay()."""
        return {"range": self.range, "value_max": self.value_max, "signed": self.signed}

    def fragments_of(self, i):
        """The fragments of record i (an index into records, not a line)."""
        r = self.records[i]
        return self.fragments[r["first"]:r["first"] + r["count"]]

    def check(self, exhaustive=False):
        """check() of every record's fragments against its polynomial: one row of
        figures per fragment, in the order of fragments."""
        parts = [check(self.fragments_of(i), r["C"], r["B"], r["A"], exhaustive=exhaustive,
                       **self.interface) for i, r in enumerate(self.records)]
        if not parts:
            return check(self.fragments[:0], 0.0, 0.0, 0.0, **self.interface)
        return np.concatenate(parts)

    def __repr__(self):
        return "<Conversion of %r: %d records, %d fragments>" % (
            self.path, len(self.records), len(self.fragments))


def convert(path, *, si=None, truncate=False, no_correction=False, interval_ms=32, signed=True,
            max_value=None, range=None, lines=None):
    """convert(path, *, si=None, truncate=False, no_correction=False, interval_ms=32,
            signed=True, max_value=None, range=None, lines=None) -> Conversion

    Converts a polynomial file as the travok program does, with its options as
    keywords:
      si=True        -s  records in microsecond-based units (None: when the
                         path contains "nonsi.", as the program decides;
                         False: seconds even then)
      truncate=True  -z  truncate a and b to 16 bits instead of rounding
      no_correction  -n  no end-value correction
      interval_ms    -i  longest fragment: 1, 2, 4, 8, 16 or 32
      signed=False   -t UNSIGNED
      max_value      -m  largest magnitude allowed (None or negative: |upper|
                         + |upper|/101)
      range          -r  output range (None or negative: |upper| + |upper|/100)
    The record lines (travok -d: record_lines(..., decimal=True)) are
    record_lines(result.fragments).

    lines: the engine's progress lines and the program's own lines on standard
    error (bounds, limits, set-up, end of input, failures), in the program's
    order, without its two report lines per record, whose figures are in
    result.records. None (default): none are made; a list: appended; a
    callable: called with each line (str, without the newline), in batches
    while the file is converted.

    Raises OSError (the file cannot be opened or read), InputError (a header of
    another form, text that is not a record) or EngineError (limits the engine
    refuses, or a refused record: .code, .line, and .partial with the records
    before it). A bad option value raises EngineError too (INVALID_STEP for
    interval_ms). The GIL is released while the file is converted.
    """
    kind, code, failure, line, limits, si_used, records, fragments = _travok._convert(
        os.fsencode(path), si, truncate, no_correction, interval_ms, signed, max_value, range,
        lines)
    result = None
    if limits is not None:
        result = Conversion(os.fspath(path), limits, signed, si_used, records, fragments)
    if kind == "ok":
        return result
    if kind == "engine":
        raise EngineError(code, _travok.strerror(code), line=line, partial=result)
    if kind == "read":
        raise OSError(failure)
    raise InputError(failure, partial=result)


def replay(fragments, C, B, A, *, range, value_max=None, signed=True, start_step=0, first=0,
           count=None):
    """replay(fragments, C, B, A, *, range, value_max=None, signed=True, start_step=0,
           first=0, count=None) -> Replay(t, exact, generated, deviation)

    What the generator plays, step by step, as NumPy arrays: the accumulator
    starts at c << 32, the first step adds b << shift_b, every later step adds
    a << shift_a more than the step before, all modulo 2**64; each step's value
    is compared with the exact curve A*t**2 + B*t + C (the record's polynomial,
    t in seconds from the interval's start).

    One fragment (a row, or an array of one): steps first .. first + count - 1
    (count None: to its last step N), the fragment starting start_step steps
    after the interval's start. Several fragments: every step 0..N of each, one
    after the other, the first at start_step; a fragment's step N and the next
    one's step 0 are the same instant (the generator's hand-over). range,
    value_max and signed give the interface, as for check().

    Raises EngineError for a parameter set, an interface or steps the engine
    does not take.
    """
    t, exact, generated, deviation = _travok._replay(fragments, C, B, A, range, value_max, signed,
                                                     start_step, first, count)
    return Replay(t, exact, generated, deviation)
