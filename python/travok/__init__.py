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
    Code, Reason              the engine's result codes and refusal reasons

One keyword per setting, everywhere it applies:

    range, value_max, signed  the interface (travok -r, -m, -t)
    rounding                  "round" or "truncate" (travok -z)
    correction                "end" (a and b corrected), "none" (travok -n) or
                              "minimax" (the closest sets, travok --minimax)
    longest_ms, shortest_ms   fragment lengths in ms (travok -i)
    si                        records in microsecond-based units (travok -s)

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
import warnings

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
    "Reason",
    "Replay",
    "check",
    "convert",
    "read_file",
    "record_lines",
    "replay",
]

Code = enum.IntEnum("Code", _travok._codes, module=__name__)
Code.__doc__ = """The engine's result codes (accu_ret_e in travokDR.h); EngineError.code."""

Reason = enum.IntEnum("Reason", _travok._reasons, module=__name__)
Reason.__doc__ = """Which test of the engine refused a polynomial (accu_refusal_e in
travokDR.h); EngineError.reason. SPAN_ABOVE and SPAN_BELOW: the generator's
accumulator would leave its 64-bit span between a fragment's ends;
CURVE_BEYOND (correction "minimax"): the exact curve itself leaves it there."""


class EngineError(ValueError):
    """The engine refused a setting, a polynomial or a parameter set.

    Attributes
    ----------
    code : Code
        The engine's result code (an int): e.g. Code.INVALID_POLY_RANGE_HIGH (5).
    text : str
        The engine's text for it ("Invalid polynome range (high)").
    reason : Reason or None
        For a refused polynomial, which test refused it: e.g. Reason.BEYOND_MAX
        (a value at a fragment end beyond value_max) or Reason.SPAN_ABOVE (the
        accumulator would wrap between the ends); else None.
    fragment, t, value : int, float, float or None
        Where: the fragment (from 0), the time in seconds from the interval's
        start and the offending value in the polynomial's unit; None when the
        refusal concerns no single fragment.
    line : int or None
        convert(): the refused record's line in the file.
    partial : Conversion or None
        convert(): the records before the refused one (their record lines are
        what travok writes before it stops).
    """

    def __init__(self, code, text, *, line=None, partial=None, detail=None, reason=None,
                 fragment=None, t=None, value=None):
        try:
            code = Code(code)
        except ValueError:
            pass
        if reason is not None:
            reason = Reason(reason)
        message = text if line is None else "line %d: %s" % (line, text)
        if reason not in (None, Reason.NONE):
            detail = _travok.reason_text(reason) + (
                "" if fragment is None else ", fragment %d, t=%g, value %g" % (fragment, t, value))
        if detail:
            message += " (%s)" % detail
        super().__init__(message)
        self.code = code
        self.text = text
        self.reason = reason
        self.fragment = fragment
        self.t = t
        self.value = value
        self.line = line
        self.partial = partial


class InputError(ValueError):
    """A polynomial file that cannot be read to its end: a header line of
    another form, or text that is not a record (the records after it would be
    lost, so the program stops there too).

    Attributes
    ----------
    partial : PolyFile, Conversion or None
        What was done before: the records before the text (read_file(),
        convert()); None for a header.
    """

    def __init__(self, message, *, partial=None):
        super().__init__(message)
        self.partial = partial


# The compiled part raises the package's own class, handed over once here.
_travok._register_errors(EngineError)


def _read_error(errno, message, path):
    """The OSError of a failed read: its errno and the file's name."""
    return OSError(errno, os.strerror(errno) if errno else message, os.fspath(path))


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
    """The header bounds and the records of a polynomial file, read by the
    program's own reader.

    The file: two header lines "<word> <word> : <number>", one word, then
    records "[t_min,t_max,C,B,A]" each followed by one word. The records'
    line is counted as the program counts it (the header is lines 1 to 3,
    one record a line).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The polynomial file.
    si : bool or None
        Records in microsecond-based units, converted to seconds (times / 1e6,
        B * 1e6, A * 1e12); None: when the path contains "nonsi.", as the
        program decides.

    Returns
    -------
    PolyFile
        (lower, upper, si, records).

    Raises
    ------
    OSError
        The file cannot be opened or read (with errno and filename).
    InputError
        A header of another form, or text that is not a record (.partial
        holds the records before it).

    Examples
    --------
    >>> f = read_file("examples/ramp.txt")  # doctest: +SKIP
    >>> f.upper, int(f.records["line"][0])  # doctest: +SKIP
    (90.0, 4)
    """
    name = os.fsencode(path)
    kind, message, errno, line, lower, upper, si_used, records = _travok._read_file(name, si)
    result = PolyFile(lower, upper, si_used, records)
    if kind == "ok":
        return result
    if kind == "read":
        raise _read_error(errno, message.rstrip("\n"), path)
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
                  fragments[first:first + count]; max_dev_units, min_dev_units,
                  linedev, tmindev, tmaxdev: travok's running report after the
                  record (the largest and the smallest corrected end-value
                  deviation so far, with correction "minimax" the greatest and
                  least deviation over every step, in accumulator units, never
                  below and above 0, and the line and interval of the record
                  that last moved one)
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


# The keywords released before the names were made one per setting: still
# taken, with a warning, mapped to the name and value they stand for.
_DEPRECATED = {
    "max_value": lambda v: ("value_max", v),
    "truncate": lambda v: ("rounding", "truncate" if v else "round"),
    "no_correction": lambda v: ("correction", "none" if v else "end"),
    "interval_ms": lambda v: ("longest_ms", v),
}

# The conversion keywords and the program's options they stand for, in the
# order the program applies them.
_OPTIONS = (("rounding", "z"), ("correction", "n"), ("longest_ms", "i"), ("signed", "t"),
            ("value_max", "m"), ("range", "r"))


def convert(path, *, si=None, rounding="round", correction="end", longest_ms=32, signed=True,
            value_max=None, range=None, lines=None, **deprecated):
    """Converts a polynomial file as the travok program does, with its options
    as keywords.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The polynomial file.
    si : bool or None
        -s: records in microsecond-based units; None: when the path contains
        "nonsi.", as the program decides; False: seconds even then.
    rounding : {"round", "truncate"}
        -z: how a and b are reduced to 16 bits.
    correction : {"end", "none", "minimax"}
        -n: "none" for no end-value correction of a and b; --minimax:
        "minimax" for the closest parameter set of every fragment (the
        least largest deviation over every step).
    longest_ms : int
        -i: longest fragment, 1, 2, 4, 8, 16 or 32.
    signed : bool
        -t: False for an UNSIGNED interface.
    value_max : float or None
        -m: largest magnitude allowed (None or negative: |upper| + |upper|/101).
    range : float or None
        -r: output range (None or negative: |upper| + |upper|/100).
    lines : None, list or callable
        The engine's progress lines and the program's own lines on standard
        error (bounds, limits, set-up, end of input, failures), in the
        program's order, without its two report lines per record, whose
        figures are in the result's records. None: none are made; a list:
        appended; a callable: called with each line (str, without the
        newline), in batches while the file is converted.

    The keywords released earlier (max_value, truncate, no_correction,
    interval_ms) are still taken, with a DeprecationWarning.

    Returns
    -------
    Conversion
        The records with travok's running report figures and every
        fragment; record_lines(result.fragments) is travok's standard output
        (-d: decimal=True).

    Raises
    ------
    OSError
        The file cannot be opened or read (with errno and filename).
    InputError
        A header of another form, or text that is not a record.
    EngineError
        Limits the engine refuses, a refused record (.code, .reason,
        .fragment, .t, .value, .line, and .partial with the records before
        it), or a keyword's value it does not take (e.g. INVALID_STEP for
        longest_ms=3).

    Notes
    -----
    The GIL is released while the file is converted.

    Examples
    --------
    >>> conversion = convert("examples/ramp.txt", longest_ms=16)  # doctest: +SKIP
    >>> len(conversion.records)  # doctest: +SKIP
    11
    """
    given = dict(si=si, rounding=rounding, correction=correction, longest_ms=longest_ms,
                 signed=signed, value_max=value_max, range=range)
    for old, value in deprecated.items():
        if old not in _DEPRECATED:
            raise TypeError("convert() got an unexpected keyword argument %r" % old)
        name, mapped = _DEPRECATED[old](value)
        warnings.warn("convert(%s=...) is deprecated: use %s=" % (old, name), DeprecationWarning,
                      stacklevel=2)
        given[name] = mapped
    options = [(letter, given[name]) for name, letter in _OPTIONS if given[name] is not None]
    (kind, code, failure, errno, line, refusal, limits, si_used, records,
     fragments) = _travok._convert(os.fsencode(path), given["si"], options, lines)
    result = None
    if limits is not None:
        result = Conversion(os.fspath(path), limits, given["signed"], si_used, records, fragments)
    if kind == "ok":
        return result
    if kind == "engine":
        where = {}
        if refusal is not None:
            reason, fragment, t, value = refusal
            where = dict(reason=reason)
            if fragment >= 0:
                where.update(fragment=fragment, t=t, value=value)
        raise EngineError(code, _travok.strerror(code), line=line, partial=result, **where)
    if kind == "read":
        raise _read_error(errno, failure, path)
    raise InputError(failure, partial=result)


def replay(fragments, C, B, A, *, range, value_max=None, signed=True, start_step=0, first=0,
           count=None):
    """What the generator plays, step by step, as NumPy arrays.

    The accumulator starts at c << 32, the first step adds b << shift_b,
    every later step adds a << shift_a more than the step before, all modulo
    2**64; each step's value is compared with the exact curve
    A*t**2 + B*t + C (the record's polynomial, t in seconds from the
    interval's start).

    Parameters
    ----------
    fragments : numpy structured array or row
        One fragment (a row, or an array of one): steps first .. first +
        count - 1. Several fragments: every step 0..N of each, one after the
        other; a fragment's step N and the next one's step 0 are the same
        instant (the generator's hand-over).
    C, B, A : float
        The record's polynomial.
    range, value_max, signed
        The interface, as for check().
    start_step : int
        Steps before the (first) fragment, from the interval's start.
    first, count : int, int or None
        One fragment only: the steps (count None: to its last step N).

    Returns
    -------
    Replay
        (t, exact, generated, deviation), arrays of float.

    Raises
    ------
    EngineError
        For a parameter set, an interface or steps the engine does not take.

    Examples
    --------
    >>> f = Engine(10.0, longest_ms=16).digitize(0.0, 0.016, -2.0, 0.5, 1000.0)
    >>> r = replay(f, -2.0, 0.5, 1000.0, range=10.0)
    >>> len(r.t), float(r.t[-1])
    (16001, 0.016)
    """
    t, exact, generated, deviation = _travok._replay(fragments, C, B, A, range, value_max, signed,
                                                     start_step, first, count)
    return Replay(t, exact, generated, deviation)
