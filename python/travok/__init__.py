"""travok from Python: the digitizer engine, polynomial files, checks and replays.

travok turns quadratic polynomials value(t) = A*t**2 + B*t + C into the
parameter sets of an accumulator-based function generator: per fragment of 1
to 32 ms a 16-bit a and b with their left shifts, a 32-bit start value c, a
step tag and a frequency tag. This package wraps the engine of the travok
program (the same compiled code) and its reader of polynomial files.

    Engine(range, ...)        one engine object; Engine.digitize(t_min, t_max,
                              C, B, A) gives the fragments of one polynomial
    read_file(path)           a polynomial file's header bounds and records
    convert(source, ...)      a whole file (a path, a text stream or records
                              in memory), as the program converts it
    record_lines(fragments)   the lines travok writes for fragments
    check(fragments, C, B, A, range=...)   whole-fragment figures
    replay(fragments, C, B, A, range=...)  every step: t, exact, generated,
                                           deviation
    design(description)       a ramp as engineers define it (plateaus, limited
                              ramps, tables, sines, ...) to a polynomial file,
                              every limit proven
    EngineError, InputError,  what a refusal or bad input raises
    DesignError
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

import collections as _collections
import enum as _enum
import io as _io
import os as _os
import warnings as _warnings

import numpy as _np

from . import _travok

__version__ = _travok.version()

__all__ = [
    "Code",
    "Conversion",
    "Design",
    "DesignError",
    "Engine",
    "EngineError",
    "InputError",
    "PolyFile",
    "Reason",
    "Replay",
    "check",
    "convert",
    "design",
    "read_file",
    "record_lines",
    "replay",
]


def __dir__():
    return sorted(__all__ + ["__version__"])


Code = _enum.IntEnum("Code", _travok._codes, module=__name__)
Code.__doc__ = """The engine's result codes (accu_ret_e in travokDR.h); EngineError.code."""

Reason = _enum.IntEnum("Reason", _travok._reasons, module=__name__)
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
    line : int or None
        Where: the header line (1 to 3) that does not match, or the line
        where the text that is not a record stands (records counted one a
        line after the header's three).
    filename : str, bytes or None
        The file, as it was given (None for records in memory).
    partial : PolyFile, Conversion or None
        What was done before: the records before the text (read_file(),
        convert()); None for a header.
    """

    def __init__(self, message, *, line=None, filename=None, partial=None):
        super().__init__(message)
        self.line = line
        self.filename = filename
        self.partial = partial


# The compiled part raises the package's own class, handed over once here.
_travok._register_errors(EngineError)


# ---- Deprecated spellings -------------------------------------------------
# Every keyword or field released under another name is mapped here, and
# only here, to the name and value it stands for, with a warning that points
# at the caller's line.

_DEPRECATED_SINCE = "1.2"

# Keyword released before one name per setting: its name now and the value
# it stands for.
_RENAMED_KEYWORDS = {
    "max_value": ("value_max", lambda v: v),
    "truncate": ("rounding", lambda v: "truncate" if v else "round"),
    "no_correction": ("correction", lambda v: "none" if v else "end"),
    "interval_ms": ("longest_ms", lambda v: v),
}

# Fields of fragment rows released under shorter names.
_RENAMED_FIELDS = {"step": "step_tag", "frequency": "frequency_tag"}


def _deprecated(what, instead, stacklevel):
    """Warns that `what` is deprecated; stacklevel counts from the caller of
    this function, as warnings.warn() counts from its own caller."""
    _warnings.warn("%s is deprecated since travok %s: use %s" % (what, _DEPRECATED_SINCE, instead),
                   DeprecationWarning, stacklevel=stacklevel + 1)


def _correction(function, value, stacklevel):
    """correction=True/False, released before the names, as "end"/"none"."""
    if isinstance(value, (bool, _np.bool_)):
        _deprecated("%s(correction=True/False)" % function, "correction='end' or 'none'",
                    stacklevel + 1)
        return "end" if value else "none"
    return value


def _keywords(function, given, old, stacklevel):
    """The keywords `given` with the deprecated ones in `old` mapped onto
    them; an unknown one is a TypeError as Python's own."""
    for name, value in old.items():
        if name not in _RENAMED_KEYWORDS:
            raise TypeError("%s() got an unexpected keyword argument %r" % (function, name))
        new, mapped = _RENAMED_KEYWORDS[name]
        _deprecated("%s(%s=...)" % (function, name), new + "=", stacklevel + 1)
        given[new] = mapped(value)
    given["correction"] = _correction(function, given["correction"], stacklevel + 1)
    return given


def _fragments(function, fragments, stacklevel):
    """Fragment rows with the fields released under other names renamed."""
    names = getattr(getattr(fragments, "dtype", None), "names", None)
    if not names:
        return fragments
    renamed = {old: new for old, new in _RENAMED_FIELDS.items() if old in names and new not in names}
    if not renamed:
        return fragments
    for old, new in renamed.items():
        _deprecated("%s(): the fragments' field %r" % (function, old), "'%s'" % new,
                    stacklevel + 1)
    dtype = _np.dtype({"names": [renamed.get(n, n) for n in names],
                       "formats": [fragments.dtype.fields[n][0] for n in names],
                       "offsets": [fragments.dtype.fields[n][1] for n in names],
                       "itemsize": fragments.dtype.itemsize})
    return fragments.view(dtype) if isinstance(fragments, _np.ndarray) else \
        _np.asarray(fragments).view(dtype)


# ---- The engine -----------------------------------------------------------

class Engine(_travok.Engine):
    __doc__ = _travok.Engine.__doc__
    __slots__ = ()

    def __init__(self, range, value_max=None, signed=True, rounding="round", correction="end",
                 longest_ms=32):
        super().__init__(range, value_max, signed, rounding,
                         _correction("Engine", correction, 2), longest_ms)

    @property
    def correction(self):
        """'end' (a and b corrected toward the exact end value), 'none', or
        'minimax' (the closest set over every step)."""
        return _travok.Engine.correction.fget(self)

    @correction.setter
    def correction(self, value):
        _travok.Engine.correction.fset(self, _correction("Engine", value, 2))


Engine.__module__ = __name__


def _signature_free(doc):
    """A compiled function's docstring without the signature lines that
    only a compiled function's help reads."""
    head, sep, rest = doc.partition("\n--\n\n")
    return rest if sep else doc


def record_lines(fragments, decimal=False):
    return _travok.record_lines(_fragments("record_lines", fragments, 2), decimal)


record_lines.__doc__ = _signature_free(_travok.record_lines.__doc__)


def check(fragments, C, B, A, *, range, value_max=None, signed=True, start_step=0,
          exhaustive=False):
    return _travok.check(_fragments("check", fragments, 2), C, B, A, range=range,
                         value_max=value_max, signed=signed, start_step=start_step,
                         exhaustive=exhaustive)


check.__doc__ = _signature_free(_travok.check.__doc__)


# ---- Polynomial files -----------------------------------------------------

def _read_error(errno, message, path):
    """The OSError of a failed read: its errno and the file's name."""
    return OSError(errno, _os.strerror(errno) if errno else message, _os.fspath(path))


PolyFile = _collections.namedtuple("PolyFile", "lower upper si records")
PolyFile.__doc__ = """A polynomial file as read_file() reads it.

lower, upper  the header's bounds (never converted)
si            whether the records were read in microsecond-based units
records       structured array, one row per record: line (in the file), t_min,
              t_max (seconds), C, B, A (per second, per second squared)
"""

Replay = _collections.namedtuple("Replay", "t exact generated deviation")
Replay.__doc__ = """Steps of fragments as the generator plays them (replay()).

t          seconds from the interval's start (Conversion.replay(): on the
           file's time axis)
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
        A header of another form, or text that is not a record (.line,
        .filename; .partial holds the records before it).
    TypeError
        si neither a bool nor None.

    Examples
    --------
    >>> f = read_file("examples/ramp.txt")  # doctest: +SKIP
    >>> f.upper, int(f.records["line"][0])  # doctest: +SKIP
    (90.0, 4)
    """
    r = _travok._read_file(_os.fsencode(path), si)
    result = PolyFile(r.lower, r.upper, r.si, r.records)
    if r.kind == "ok":
        return result
    if r.kind == "read":
        raise _read_error(r.errno, r.message.rstrip("\n"), path)
    filename = _os.fspath(path)
    if r.kind == "header":
        raise InputError(r.message.rstrip("\n"), line=r.line + 1, filename=filename)
    if r.kind == "lost_word":
        raise InputError(r.message.rstrip("\n"), line=r.line + 1, filename=filename,
                         partial=result)
    raise InputError("%s: text after line %d is not a record" % (_os.fsdecode(path), r.line),
                     line=r.line + 1, filename=filename, partial=result)


class Conversion:
    """A polynomial file converted as travok converts it (convert()).

    path          the file (for a stream, its name or "<stream>"; for records
                  in memory, "<records>")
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

    def _indices(self, records):
        if records is None:
            return range(len(self.records))
        if isinstance(records, slice):
            return range(len(self.records))[records]
        return [_np.arange(len(self.records))[records]]

    def check(self, exhaustive=False):
        """check() of every record's fragments against its polynomial: one row of
        figures per fragment, in the order of fragments."""
        parts = [check(self.fragments_of(i), r["C"], r["B"], r["A"], exhaustive=exhaustive,
                       **self.interface) for i, r in enumerate(self.records)]
        if not parts:
            return check(self.fragments[:0], 0.0, 0.0, 0.0, **self.interface)
        return _np.concatenate(parts)

    def replay(self, records=None):
        """What the generator plays at every step of the records (all of them,
        one index into records, or a slice), on the file's time axis: t is
        the record's t_min plus the time from its interval's start.

        Each record's fragments follow one another, a fragment's last step
        and the next one's first at the same instant (the hand-over); the
        records follow in the file's order.

        Returns
        -------
        Replay
            (t, exact, generated, deviation), arrays of float.
        """
        parts = []
        for i in self._indices(records):
            r = self.records[i]
            p = replay(self.fragments_of(i), r["C"], r["B"], r["A"], **self.interface)
            parts.append(Replay(p.t + r["t_min"], p.exact, p.generated, p.deviation))
        if not parts:
            empty = _np.zeros(0)
            return Replay(empty, empty.copy(), empty.copy(), empty.copy())
        return Replay(*(_np.concatenate(column) for column in zip(*parts)))

    def __repr__(self):
        return "<Conversion of %r: %d records, %d fragments>" % (
            self.path, len(self.records), len(self.fragments))


def _records_text(records, lower, upper):
    """Records in memory as the text of a polynomial file that reads back to
    the same numbers: each double written in its shortest exact form."""
    names = getattr(getattr(records, "dtype", None), "names", None) or ()
    missing = [n for n in ("t_min", "t_max", "C", "B", "A") if n not in names]
    if missing:
        raise ValueError("records: no field %s (t_min, t_max, C, B, A are needed)"
                         % ", ".join(repr(m) for m in missing))
    rows = _np.atleast_1d(records)
    columns = [rows[n].astype(float).tolist() for n in ("t_min", "t_max", "C", "B", "A")]
    lines = ["Lower bound : %r\nUpper bound : %r\nrecords\n" % (float(lower), float(upper))]
    lines += ["[%r,%r,%r,%r,%r] r\n" % row for row in zip(*columns)]
    return "".join(lines).encode()


def convert(path, *, si=None, rounding="round", correction="end", longest_ms=32, signed=True,
            value_max=None, range=None, lines=None, bounds=None, output=None, decimal=False,
            **deprecated):
    """Converts a polynomial file as the travok program does, with its options
    as keywords.

    Parameters
    ----------
    path : str, bytes, os.PathLike, text stream, PolyFile or structured array
        The polynomial file: its path; a stream it can be read from (an
        open file, io.StringIO); or records in memory, a PolyFile (from
        read_file()) or a structured array with the fields t_min, t_max
        (seconds), C, B, A, with bounds=(lower, upper).
    si : bool or None
        -s: records in microsecond-based units; None: when the path contains
        "nonsi.", as the program decides (a stream: no); False: seconds even
        then. Records in memory are in seconds.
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
    bounds : (float, float) or None
        For a structured array of records: the header's lower and upper
        bound, which the limits derive from.
    output : str, bytes, os.PathLike or None
        travok --output: the record lines into this file (decimal=True: as
        with -d), which appears, or replaces what was there, only when the
        whole file converted and every byte is on the disk; on any failure
        it is not created and an existing one keeps its contents.
    decimal : bool
        The record lines of output in decimal (travok -d).

    The keywords released earlier (max_value, truncate, no_correction,
    interval_ms, correction=True/False) are still taken, with a
    DeprecationWarning.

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
        A header of another form, or text that is not a record (.line,
        .filename, .partial).
    EngineError
        Limits the engine refuses, a refused record (.code, .reason,
        .fragment, .t, .value, .line, and .partial with the records before
        it), or a keyword's value it does not take (e.g. INVALID_STEP for
        longest_ms=3); a ValueError.
    TypeError
        A keyword's value of another type (rounding=3, longest_ms=16.7,
        signed="no").

    Notes
    -----
    The GIL is released while the file is converted.

    Examples
    --------
    >>> conversion = convert("examples/ramp.txt", longest_ms=16)  # doctest: +SKIP
    >>> len(conversion.records)  # doctest: +SKIP
    11
    """
    given = _keywords("convert", dict(si=si, rounding=rounding, correction=correction,
                                      longest_ms=longest_ms, signed=signed, value_max=value_max,
                                      range=range), deprecated, 2)
    if isinstance(path, PolyFile):
        name, text, given["si"] = "<records>", _records_text(path.records, path.lower,
                                                             path.upper), False
    elif hasattr(path, "dtype"):
        if bounds is None:
            raise TypeError("convert(): records in memory need bounds=(lower, upper)")
        lower, upper = bounds
        name, text, given["si"] = "<records>", _records_text(path, lower, upper), False
    elif hasattr(path, "read"):
        text = path.read()
        text = text.encode() if isinstance(text, str) else bytes(text)
        name = getattr(path, "name", None)
        name = name if isinstance(name, (str, bytes)) else "<stream>"
        given["si"] = bool(given["si"]) if given["si"] is not None else False
    else:
        name, text = path, None
    r = _travok._convert(_os.fsencode(name), text, lines=lines, **given)
    filename = _os.fspath(name)
    result = None
    if r.limits is not None:
        result = Conversion(filename, r.limits, given["signed"], r.si, r.records, r.fragments)
    if r.kind == "ok":
        if output is not None:
            _travok._write_whole(_os.fsencode(output),
                                 record_lines(result.fragments, decimal).encode())
        return result
    if r.kind == "engine":
        where = {}
        if r.refusal is not None:
            reason, fragment, t, value = r.refusal
            where = dict(reason=reason)
            if fragment >= 0:
                where.update(fragment=fragment, t=t, value=value)
        raise EngineError(r.code, _travok.strerror(r.code), line=r.line, partial=result, **where)
    if r.kind == "read":
        raise _read_error(r.errno, r.failure, name)
    raise InputError(r.failure.splitlines()[-1] if r.failure else "", line=r.line,
                     filename=filename if text is None or name not in ("<records>", "<stream>")
                     else None, partial=result)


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
    TypeError
        range or value_max not a number, signed not a bool.

    Examples
    --------
    >>> f = Engine(10.0, longest_ms=16).digitize(0.0, 0.016, -2.0, 0.5, 1000.0)
    >>> r = replay(f, -2.0, 0.5, 1000.0, range=10.0)
    >>> len(r.t), float(r.t[-1])
    (16001, 0.016)
    """
    r = _travok._replay(_fragments("replay", fragments, 2), C, B, A, range, value_max, signed,
                        start_step, first, count)
    return Replay(r.t, r.exact, r.generated, r.deviation)


# ---- Designs --------------------------------------------------------------

class DesignError(ValueError):
    """A ramp description refused: a key, a value, a kind that the description
    does not take, or a limit that the written curve would break.

    Attributes
    ----------
    kind : str
        What is wrong: "unknown key", "missing key", "wrong type", "off the
        1 ms grid", "rate limit", "voltage limit", ...
    segment : int or None
        The segment, from 1 in the order of the description; None outside
        any segment.
    segment_name, segment_kind : str
        Its records' word and its kind ("ramp").
    line : int or None
        The line in the TOML text (None for a dict).
    key : str
        The key named ("duration", "points[2]", "limits.rate").
    time, value, limit : float or None
        For a limit: when (seconds from the design's start), the value
        reached and the limit it is beyond; for the tolerance, the least
        error a piece there reaches and the tolerance; for a table or
        polynomial that does not start where the curve stands, the value it
        starts at and the value the curve stands at.
    violations : list of str
        Every place the written curve is beyond a limit, one message each
        (the first is this one; up to 20, then how many more); empty for
        every other refusal.
    """

    def __init__(self, message, *, kind="", segment=None, segment_name="", segment_kind="",
                 line=None, key="", time=None, value=None, limit=None, violations=()):
        super().__init__(message)
        self.kind = kind
        self.segment = segment
        self.segment_name = segment_name
        self.segment_kind = segment_kind
        self.line = line
        self.key = key
        self.time = time
        self.value = value
        self.limit = limit
        self.violations = list(violations)


class _Text:
    """A design's polynomial file as a stream convert() reads."""

    name = "<design>"

    def __init__(self, text):
        self._text = text

    def read(self):
        return self._text


class Design:
    """A ramp designed from its description (design()).

    text        the polynomial file travok reads (write() puts it on disk)
    records     structured array, one row per record of the file: t_min,
                t_max (seconds), C, B, A, segment (from 0), number (the
                piece within it), word
    pieces      the same pieces as the written curve: segment, number, t0,
                t1 (seconds from the design's start), C, B, A (t from t0)
    segments    one row per segment: kind, name, line, t0, t1, v0, v1,
                peak_rate, peak_acceleration, peak_voltage, their limits
                (rate_limit, acceleration_limit, voltage_limit; NaN: none),
                pieces, max_error (the largest approximation error over
                every 1 us step), max_rate_step, limited_by (a ramp's:
                "rate", "acceleration", "voltage" or "grid"), unloaded (a
                ramp's duration without the load; NaN: no load),
                corner_cut (a table with parabolic corners: the largest
                distance from a point)
    notes       where the rate jumps at a join: segment, time, rate_before,
                rate_after
    report      the report travok-design writes
    csv         one row per record, as travok-design --csv writes it
    unit, lower, upper, duration, peak_voltage, max_error, tolerance
    rate_limit, acceleration_limit, load
                the description's limits (None: not given; load has
                resistance, inductance, voltage and voltage_min, None
                where the voltage is one number: -voltage)
    longest_ms  the longest fragment the records are cut for
    """

    __slots__ = ("text", "records", "pieces", "segments", "notes", "report", "csv", "unit",
                 "lower", "upper", "duration", "peak_voltage", "max_error", "tolerance",
                 "rate_limit", "acceleration_limit", "load", "longest_ms")

    def __init__(self, result, longest_ms):
        for name in self.__slots__[:-1]:
            setattr(self, name, getattr(result, name))
        self.longest_ms = longest_ms

    def write(self, path):
        """Writes the polynomial file to path, whole or not at all (as travok
        --output: the file appears, or replaces what was there, only when
        every byte is on the disk)."""
        _travok._write_whole(_os.fsencode(path), self.text.encode())

    def convert(self, **settings):
        """convert() of the polynomial file, with convert()'s keywords
        (longest_ms: the design's unless given); a Conversion."""
        settings.setdefault("longest_ms", self.longest_ms)
        return convert(_Text(self.text.encode()), **settings)

    def plot(self, path=None):
        """Value, rate, acceleration and (with a load) voltage against time,
        with the limits drawn, as a matplotlib Figure; saved to path if
        given (.png, .svg, .pdf)."""
        import matplotlib
        if path is not None:
            matplotlib.use("Agg", force=False)
        import matplotlib.pyplot as plt
        p = self.pieces
        # A few points of each quadratic, fewer where there are very many.
        per = max(2, min(40, 40000 // max(1, len(p))))
        tau = _np.linspace(0.0, 1.0, per)
        length = p["t1"] - p["t0"]
        t = (p["t0"][:, None] + length[:, None] * tau[None, :]).ravel()
        local = (length[:, None] * tau[None, :])
        value = (p["C"][:, None] + p["B"][:, None] * local + p["A"][:, None] * local**2).ravel()
        rate = (p["B"][:, None] + 2 * p["A"][:, None] * local).ravel()
        acceleration = _np.repeat(2 * p["A"], per)
        panels = [("value", value, None, (self.lower, self.upper)),
                  ("rate", rate, self.rate_limit, None),
                  ("acceleration", acceleration, self.acceleration_limit, None)]
        if self.load is not None:
            voltage = self.load.resistance * value + self.load.inductance * rate
            low = self.load.voltage_min
            if low is None:
                panels.append(("voltage", voltage, self.load.voltage, None))
            else:
                panels.append(("voltage", voltage, None, (low, self.load.voltage)))
        units = {"value": self.unit, "rate": self.unit + "/s", "acceleration": self.unit + "/s²",
                 "voltage": "V"}
        fig, axes = plt.subplots(len(panels), 1, sharex=True, figsize=(10, 2.4 * len(panels)))
        for ax, (name, y, limit, bounds) in zip(axes, panels):
            ax.plot(t, y, linewidth=1.2)
            for level in ([limit, -limit] if limit is not None else []) + list(bounds or []):
                ax.axhline(level, color="#d0402a", linestyle="--", linewidth=0.8)
            ax.set_ylabel("%s (%s)" % (name, units[name]) if units[name] else name)
            ax.grid(True, linewidth=0.3)
        axes[-1].set_xlabel("t (s)")
        fig.tight_layout()
        if path is not None:
            fig.savefig(path)
        return fig

    def __repr__(self):
        return "<Design: %d segments, %d records, %g s>" % (
            len(self.segments), len(self.records), self.duration)


def design(description, *, longest_ms=32):
    """A ramp as engineers define it, turned into travok's polynomial file
    with every limit proven, as travok-design makes it.

    Parameters
    ----------
    description : str, bytes, os.PathLike or dict
        A TOML description: its path; its text (a str with a newline or an
        "=" in it); or a dict with the same keys (segments under "segment",
        a list of dicts).
    longest_ms : int
        The longest fragment travok will be given (travok -i): no record is
        made longer than 2047 fragments of it.

    Returns
    -------
    Design
        The records, the pieces, the per-segment figures and the report;
        write(), convert() and plot().

    Raises
    ------
    DesignError
        A key, value or kind the description does not take, a time off the
        1 ms grid, or a limit the written curve would break (with the
        segment, the time, the value reached and the limit); a ValueError.
    TypeError
        A dict value of no TOML type, or longest_ms of another type.
    OSError
        A path that cannot be read is a DesignError of kind "cannot read".

    Examples
    --------
    >>> d = design({"bounds": [-10.0, 130.0], "limits": {"acceleration": 50.0},
    ...             "segment": [{"kind": "ramp", "to": 100.0}]})
    >>> round(d.duration, 3), list(d.records["word"])
    (2.829, ['ramp-1.0', 'ramp-1.1', 'ramp-1.2'])
    """
    if isinstance(description, dict):
        r = _travok._design("table", "<dict>", description, longest_ms)
    elif isinstance(description, str) and ("\n" in description or "=" in description):
        r = _travok._design("text", "<string>", description, longest_ms)
    else:
        path = _os.fsdecode(_os.fspath(description))
        r = _travok._design("path", path, None, longest_ms)
    if r.error is not None:
        e = r.error
        raise DesignError(e.message, kind=e.kind, segment=e.segment, segment_name=e.segment_name,
                          segment_kind=e.segment_kind, line=e.line, key=e.key, time=e.time,
                          value=e.value, limit=e.limit, violations=e.violations)
    return Design(r, longest_ms)


# Shown as the package's own, as they are meant to be used.
for _f in (record_lines, check, replay, read_file, convert, design):
    _f.__module__ = __name__
del _f
