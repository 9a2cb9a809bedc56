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
                                           deviation (32 bytes a step;
                                           held=True: each step once)
    envelope(..., window=K)   per window of K steps the extremes over every step
    replay_chunks(...)        the steps of replay() a chunk at a time
    design(description)       a ramp as engineers define it (plateaus, limited
                              ramps, tables, sines, ...) to a polynomial file,
                              every limit proven
    cycle(description)        a machine cycle: many channels on one timeline
                              of events, some following another, designed
                              together; write(dir) as travok-design --out-dir
    EngineError, InputError,  what a refusal or bad input raises
    DesignError
    ReplaySizeError           a replay that would not fit (a MemoryError)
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
import dataclasses as _dataclasses
import enum as _enum
import errno as _errno
import io as _io
import json as _json
import os as _os
import warnings as _warnings

import numpy as _np

from . import _travok

__version__ = _travok.version()

__all__ = [
    "Code",
    "Conversion",
    "Channel",
    "Converter",
    "Cycle",
    "Design",
    "DesignError",
    "Engine",
    "EngineError",
    "InputError",
    "PolyFile",
    "Reason",
    "Replay",
    "ReplaySizeError",
    "check",
    "convert",
    "cycle",
    "design",
    "envelope",
    "read_file",
    "record_lines",
    "replay",
    "replay_chunks",
    "Verification",
    "verify",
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

    The message of a text that is not a record names the file's line where
    it stops being one, what a record has there and the line's text:

        line 5: not a record: expected ',' after the 4th number: [0.1,0.2,1,0 0] b

    (the program itself says "invalid input in line 4 or end of input", with
    the count of the last record read). A record whose word is missing would
    take the next record for it: "line 5: the record lost its word: ...".

    Attributes
    ----------
    line : int or None
        Where: the header line (1 to 3) that does not match, or the line of
        the file, every line counted, where the text stops being a record:
        the line the message names. (The records' own "line" counts them one
        a line after the header's three, as the program does; the two agree
        in a file of one record a line.)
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


class ReplaySizeError(MemoryError):
    """A replay whose arrays would not fit, refused before anything is
    allocated or computed: replay() of a whole cycle, an envelope() of more
    windows, or a chunk of replay_chunks(), beyond max_bytes (by default the
    memory the system has available at the call).

    Attributes
    ----------
    steps : int
        The steps the replay walks.
    bytes : int
        What its arrays would take (replay(): 32 bytes a step).
    max_bytes : int
        The ceiling it is beyond.
    """

    def __init__(self, message, *, steps, bytes, max_bytes):
        super().__init__(message)
        self.steps = steps
        self.bytes = bytes
        self.max_bytes = max_bytes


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


def check(fragments, C, B, A, *, range=None, value_max=None, signed=True, start_step=0,
          exhaustive=False, converter=None):
    if converter is not None:
        given = _with_converter("check", converter, dict(range=range, value_max=value_max,
                                                         signed=signed))
        range, value_max, signed = given["range"], given["value_max"], given["signed"]
    if range is None:
        raise TypeError("check() needs range=, or a converter that gives its range")
    return _travok.check(_fragments("check", fragments, 2), C, B, A, range=range,
                         value_max=value_max, signed=signed, start_step=start_step,
                         exhaustive=exhaustive)


check.__doc__ = _signature_free(_travok.check.__doc__) + """
    converter : Converter or None
        The interface as a converter profile: its range, value_max and
        signed in place of the keywords (a keyword left at its default
        yields to it; one that contradicts it is a ValueError). Without
        range=, the converter must give its range; a value_max it leaves
        out is the range.
"""


# ---- Converters -------------------------------------------------------------

# The keywords of convert() that a converter gives, with their defaults: a
# keyword left at its default yields to the converter's value.
_CONVERTER_DEFAULTS = {"range": None, "signed": True, "value_max": None, "rounding": "round",
                       "correction": "end", "longest_ms": 32}


@_dataclasses.dataclass(frozen=True)
class Converter:
    """The converter a record file is made for: the generator's interface and
    how its parameter sets are made, as a description's [converter] table and
    the programs' --converter=FILE give it. A key left None is not given: it
    takes travok's default, and range and value_max derive from the
    polynomial file's upper bound (|upper| + |upper|/100, |upper| +
    |upper|/101), the value limit never above a range the converter gives.

    range       the full scale, above 0
    signed      True: [-range, +range]; False: [0, range]
    value_max   the largest magnitude allowed, above 0, at most range
    rounding    "round" or "truncate"
    correction  "end", "none" or "minimax" (the closest sets)
    longest_ms  1, 2, 4, 8, 16 or 32
    source      where it was read (Converter.read()), for messages; not
                compared

    A frozen dataclass: a value that is the same wherever it is passed
    (convert(), design(), check(), verify()), compared and hashed by its
    keys, copied with dataclasses.replace(); checked when it is made by the
    reader of the [converter] table (ValueError naming the key).
    """

    range: "float | None" = None
    signed: "bool | None" = None
    value_max: "float | None" = None
    rounding: "str | None" = None
    correction: "str | None" = None
    longest_ms: "int | None" = None
    source: str = _dataclasses.field(default="", compare=False)

    def __post_init__(self):
        keys = _travok._converter("table", self.source, self.keys())
        for name, value in keys.items():
            object.__setattr__(self, name, value)

    def keys(self):
        """The keys given, as a dict (the [converter] table's)."""
        return {name: getattr(self, name) for name in _CONVERTER_DEFAULTS
                if getattr(self, name) is not None}

    @classmethod
    def read(cls, path):
        """The [converter] table of the TOML file at path (a description serves
        too), as travok --converter=FILE reads it; ValueError when it cannot
        be read or has none."""
        path = _os.fsdecode(_os.fspath(path))
        return cls(source=path, **_travok._converter("path", path, None))


def _with_converter(function, converter, given):
    """The keywords in `given` with the converter's values in place of those
    left at their defaults; a keyword that contradicts it is a ValueError
    naming both."""
    if not isinstance(converter, Converter):
        raise TypeError("%s(): converter must be a travok.Converter, not %s"
                        % (function, type(converter).__name__))
    where = " (%s)" % converter.source if converter.source else ""
    for name, value in converter.keys().items():
        if name not in given:
            continue
        mine = given[name]
        if mine is not None and mine != _CONVERTER_DEFAULTS[name] and mine != value:
            raise ValueError("%s(): %s=%r contradicts the converter's %s %r%s"
                             % (function, name, mine, name, value, where))
        given[name] = value
    if "value_max" in given and given["value_max"] is None and converter.value_max is None \
            and converter.range is not None and function == "check":
        given["value_max"] = converter.range
    return given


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
Replay.__doc__ = """Steps of fragments as the generator plays them (replay(),
replay_chunks()).

t          seconds from the interval's start (Conversion.replay(): on the
           file's time axis; with held=True on the generator's)
exact      A*t**2 + B*t + C
generated  the accumulator's value times one accumulator unit
deviation  exact - generated
"""

# What one step of a replay takes: t, exact, generated, deviation as float64.
_BYTES_PER_STEP = 32
# What one window of an envelope takes (envelope()'s nine fields of 8 bytes).
_BYTES_PER_WINDOW = 72
# replay_chunks()'s steps a chunk by default: 32 MiB of arrays.
_CHUNK_STEPS = 1 << 20


def _available_bytes():
    """The memory the system could give now without swapping out (Linux's
    MemAvailable), else its free physical memory, else None."""
    try:
        with open("/proc/meminfo", "rb") as f:
            for line in f:
                if line.startswith(b"MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    try:
        return _os.sysconf("SC_AVPHYS_PAGES") * _os.sysconf("SC_PAGE_SIZE")
    except (OSError, ValueError, AttributeError):
        return None


def _whole_number(keyword, value, least, none=False):
    """A keyword that takes a whole number (NumPy's integers too, no bool),
    `least` or more; None where `none`."""
    if value is None and none:
        return None
    if isinstance(value, (bool, _np.bool_)) or not hasattr(value, "__index__"):
        raise TypeError("%s takes an int%s, not %s" % (keyword, " or None" if none else "",
                                                       type(value).__name__))
    value = value.__index__()
    if value < least:
        raise ValueError("%s=%d: %d or more" % (keyword, value, least))
    return value


def _gib(n):
    return "%.3g GiB" % (n / 2.0**30)


def _within(function, what, steps, needed, max_bytes):
    """Refuses, before anything is allocated, arrays of `needed` bytes
    beyond max_bytes (None: the memory available now)."""
    ceiling = _whole_number("max_bytes", max_bytes, 0, none=True)
    available = ceiling is None
    if available:
        ceiling = _available_bytes()
        if ceiling is None:
            return
    if needed <= ceiling:
        return
    raise ReplaySizeError(
        "%s(): %s of %s steps needs %s bytes (%s), more than %s (%s bytes)%s; envelope() keeps "
        "only each window's extremes, replay_chunks() one chunk at a time" % (
            function, what, format(steps, ","), format(needed, ","), _gib(needed),
            "the memory available" if available else "max_bytes", format(ceiling, ","),
            ", max_bytes= raises the ceiling" if available else ""),
        steps=steps, bytes=needed, max_bytes=ceiling)


def _replay_whole(function, plan, max_bytes):
    steps = plan.steps
    _within(function, "the replay", steps, steps * _BYTES_PER_STEP, max_bytes)
    return Replay(*plan.fill(0, steps))


def _replay_chunks(function, plan, steps, max_bytes):
    steps = _whole_number("steps", steps, 1)
    total = plan.steps
    _within(function, "a chunk", total, min(steps, total) * _BYTES_PER_STEP, max_bytes)

    def chunks():
        for first in range(0, total, steps):
            yield Replay(*plan.fill(first, min(steps, total - first)))
    return chunks()


def _envelope(function, plan, window, max_bytes):
    window = _whole_number("window", window, 1)
    total = plan.steps
    windows = -(-total // window)
    _within(function, "an envelope of %s windows" % format(windows, ","), total,
            windows * _BYTES_PER_WINDOW, max_bytes)
    return plan.envelope(window)


def read_file(path, si=None):
    """The header bounds and the records of a polynomial file, read by the
    program's own reader.

    The file: two header lines "<word> <word> : <number>", one word, then
    records "[t_min,t_max,C,B,A]" each followed by one word. The records'
    line is counted as the program counts it (the header is lines 1 to 3,
    one record a line); where a text is not a record, InputError names the
    file's own line, what a record has there and the line's text.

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
        A header of another form, or text that is not a record (.line, the
        file's line the message names; .filename; .partial holds the
        records before it).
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
    raise InputError(r.message.rstrip("\n"), line=r.line, filename=_os.fspath(path),
                     partial=None if r.kind == "header" else result)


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

    converter     the Converter given (None: none), as convert() took it
    manifest      the manifest of its record lines (a dict, as the JSON file
                  that write(..., manifest=PATH) writes; see
                  docs/manifest.schema.json): the converter as the
                  conversion resolved it, the source's and the records'
                  SHA-256, the timeline, the largest deviation at any step
                  and where, the largest hand-over. Of the record lines last
                  written by write() or convert(output=...), else of the
                  hexadecimal lines, unnamed.

    record_lines(conversion.fragments) is travok's standard output for the
    file, byte for byte.
    """

    __slots__ = ("path", "lower", "upper", "value_max", "range", "signed", "si", "records",
                 "fragments", "converter", "_source", "_settings", "_design", "_written")

    def __init__(self, path, limits, is_signed, si, records, fragments, converter=None,
                 source=None, settings=None, design=None):
        self.path = path
        self.lower, self.upper, self.value_max, self.range = limits
        self.signed = is_signed
        self.si = si
        self.records = records
        self.fragments = fragments
        self.converter = converter
        # The source's bytes (None: read from path when a manifest is
        # made), the keywords it was converted with, the design it is of.
        self._source = source
        self._settings = settings
        self._design = design
        self._written = None

    def _manifest_text(self, records_path=None, manifest_path=None, decimal=False):
        if self._settings is None:
            raise ValueError("a manifest is made of a conversion by convert()")
        source = self._source
        if source is None:
            with open(self.path, "rb") as f:
                source = f.read()
        names = [self.path, records_path or ""]
        if manifest_path is not None:
            names = [_travok._relative(_os.fsdecode(n), manifest_path) if n else n for n in names]
        design = dict(self._design or {})
        if manifest_path is not None and design.get("name") and \
                not design["name"].startswith("<"):
            design["name"] = _travok._relative(design["name"], manifest_path)
        profile = self.converter.source or "converter=" if self.converter is not None else ""
        return _travok._manifest(
            "travok (Python)", _os.fsdecode(names[0]), source, names[1],
            record_lines(self.fragments, decimal).encode(), self._settings, decimal, profile,
            design.get("name"), design.get("bytes"), design.get("tolerance"),
            design.get("end_to_end"))

    @property
    def manifest(self):
        written = self._written or (None, None, False)
        return _json.loads(self._manifest_text(*written))

    def write(self, path, *, decimal=False, manifest=None):
        """Writes the record lines to path (decimal=True: as travok -d), whole
        or not at all, and with manifest=PATH their manifest beside them:
        both files appear, or replace what was there, only once both are
        complete on the disk, or neither does."""
        path = _os.fsdecode(_os.fspath(path))
        lines = record_lines(self.fragments, decimal).encode()
        if manifest is None:
            _travok._write_whole(_os.fsencode(path), lines)
        else:
            manifest = _os.fsdecode(_os.fspath(manifest))
            text = self._manifest_text(path, manifest, decimal).encode()
            _travok._write_all([(_os.fsencode(path), lines), (_os.fsencode(manifest), text)])
        self._written = (path, None if manifest is None else manifest, decimal)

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

    def _plan(self, records, held):
        indices = _np.asarray(self._indices(records), dtype=_np.int64).reshape(-1)
        return _travok._conversion_plan(self.fragments, self.records, indices, self.range,
                                        self.value_max, self.signed, held)

    def replay(self, records=None, *, held=False, max_bytes=None):
        """What the generator plays at every step of the records (all of them,
        one index into records, or a slice), in the file's order of the
        records.

        held=False: on the file's time axis, t the record's t_min plus the
        time from its interval's start; every step 0..N of each fragment,
        so a fragment's last step and the next one's first stand at the
        same instant (the hand-over).

        held=True: each step of the generator once, with the value it holds
        during that step, on the generator's timeline, which plays the
        records back to back each for its whole milliseconds (as
        travok-check's played_t0: the file's first t_min plus the time of
        every record before; the file's own axis where the file has no gap,
        no overlap and only whole milliseconds). A fragment's step N is left
        out where the generator loads the next fragment at that instant
        (the next fragment of its record, or of the next record replayed
        after it); the last fragment replayed keeps it, the value held at
        its end. The times increase strictly, the values are those of the
        full form.

        Memory: 32 bytes a step, 4 float64 arrays (a 1 MHz generator makes
        a million steps a second: the 1,240 s magnet cycle of the README
        would take 39.7 GB); refused before anything is allocated beyond
        max_bytes (None: the memory available at the call). envelope() and
        replay_chunks() walk the same steps in little memory.

        Returns
        -------
        Replay
            (t, exact, generated, deviation), arrays of float.

        Raises
        ------
        ReplaySizeError
            A MemoryError: the arrays would take more than max_bytes (with
            .steps, .bytes, .max_bytes).
        ValueError
            held=True with records not in the file's order.
        """
        return _replay_whole("replay", self._plan(records, held), max_bytes)

    def replay_chunks(self, records=None, *, steps=_CHUNK_STEPS, held=False, max_bytes=None):
        """replay() in chunks: an iterator of Replay tuples of `steps` steps
        each (the last one shorter) whose concatenation is replay() with the
        same records and held, exactly. Memory: one chunk, 32 bytes a step
        (32 MiB by default), and about 100 bytes a fragment for the
        layout; a chunk beyond max_bytes (None: the memory available) is
        refused when the iterator is made."""
        return _replay_chunks("replay_chunks", self._plan(records, held), steps, max_bytes)

    def envelope(self, records=None, *, window, held=False, max_bytes=None):
        """The extremes of replay() per window of `window` steps, over every
        step (not sampled), in memory of the window count: 72 bytes a
        window, whatever the steps.

        The steps are those of replay() with the same records and held, cut
        into windows of `window` steps one after the other (across fragments
        and records; the last window may be shorter).

        Returns
        -------
        numpy.ndarray
            One row per window: t0, t1 (the times of its first and last
            step), steps, min_exact, max_exact, min_generated, max_generated,
            min_dev, max_dev (exact - generated), in the polynomial's unit.

        Raises
        ------
        ReplaySizeError
            The rows would take more than max_bytes (None: the memory
            available).
        TypeError, ValueError
            window not an int, or below 1.
        """
        return _envelope("envelope", self._plan(records, held), window, max_bytes)

    def __repr__(self):
        return "<Conversion of %r: %d records, %d fragments>" % (
            self.path, len(self.records), len(self.fragments))


def _records_text(records, lower, upper):
    """Records in memory as the text of a polynomial file that reads back to
    the same numbers, written as travok-design writes its files: each double
    in its shortest exact form."""
    names = getattr(getattr(records, "dtype", None), "names", None) or ()
    missing = [n for n in ("t_min", "t_max", "C", "B", "A") if n not in names]
    if missing:
        raise ValueError("records: no field %s (t_min, t_max, C, B, A are needed)"
                         % ", ".join(repr(m) for m in missing))
    rows = _np.atleast_1d(records)
    return _travok._records_text(float(lower), float(upper),
                                 *(rows[n].astype(float) for n in ("t_min", "t_max", "C", "B", "A")))


def convert(path, *, si=None, rounding="round", correction="end", longest_ms=32, signed=True,
            value_max=None, range=None, lines=None, bounds=None, output=None, decimal=False,
            converter=None, manifest=None, **deprecated):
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
        program's order and only those (where a text stops being a record
        is InputError's message), without its two report lines per record, whose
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
    converter : Converter or None
        travok --converter: the converter the records are made for, its
        keys in place of rounding, correction, longest_ms, signed,
        value_max and range. A keyword left at its default yields to the
        converter; one that contradicts it is a ValueError naming both. A
        converter that gives its range and no value_max caps the value
        limit derived from the file at that range.
    manifest : str, bytes, os.PathLike or None
        travok --manifest (with output): the records' manifest into this
        file (JSON, docs/manifest.schema.json); both files appear only
        once both are complete, or neither does.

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
        A header of another form, or text that is not a record, named as
        read_file() names it (.line, .filename, .partial).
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
    if manifest is not None and output is None:
        raise TypeError("convert(): manifest= goes with output=: the manifest is of the records "
                        "written")
    within = False
    if converter is not None:
        given = _with_converter("convert", converter, given)
        within = converter.range is not None and converter.value_max is None and \
            given["value_max"] is None
    return _convert(path, given, within, lines, bounds, output, decimal, converter, manifest)


def _convert(path, given, within, lines, bounds, output, decimal, converter, manifest,
             design=None):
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
    r = _travok._convert(_os.fsencode(name), text, lines=lines, value_max_within_range=within,
                         **given)
    filename = _os.fspath(name)
    result = None
    if r.limits is not None:
        settings = dict(given, si=r.si, value_max_within_range=within)
        result = Conversion(filename, r.limits, given["signed"], r.si, r.records, r.fragments,
                            converter, text, settings, design)
    if r.kind == "ok":
        if output is not None:
            result.write(output, decimal=decimal, manifest=manifest)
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
           count=None, held=False, max_bytes=None):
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
    held : bool
        Several fragments: each step once, with the value the generator
        holds during it: a fragment's step N is left out where the next
        fragment's step 0 stands at that instant, the last fragment's kept
        (the value held at the end). The times then increase strictly.
    max_bytes : int or None
        The most the arrays may take, 32 bytes a step (up to 2047
        fragments of 32,001 steps: 2.1 GB); None: the memory available at
        the call. Beyond it nothing is allocated: ReplaySizeError.

    Returns
    -------
    Replay
        (t, exact, generated, deviation), arrays of float.

    Raises
    ------
    EngineError
        For a parameter set, an interface or steps the engine does not take.
    ReplaySizeError
        A MemoryError: the arrays would take more than max_bytes (.steps,
        .bytes, .max_bytes); envelope() and replay_chunks() walk the same
        steps in little memory.
    TypeError
        range or value_max not a number, signed or held not a bool.

    Examples
    --------
    >>> f = Engine(10.0, longest_ms=16).digitize(0.0, 0.016, -2.0, 0.5, 1000.0)
    >>> r = replay(f, -2.0, 0.5, 1000.0, range=10.0)
    >>> len(r.t), float(r.t[-1])
    (16001, 0.016)
    """
    plan = _travok._record_plan(_fragments("replay", fragments, 2), C, B, A, range, value_max,
                                signed, start_step, first, count, held)
    return _replay_whole("replay", plan, max_bytes)


def replay_chunks(fragments, C, B, A, *, range, value_max=None, signed=True, start_step=0,
                  first=0, count=None, held=False, steps=_CHUNK_STEPS, max_bytes=None):
    """replay() in chunks: an iterator of Replay tuples of `steps` steps each
    (the last one shorter) whose concatenation is replay() with the same
    arguments, exactly. Memory: one chunk, 32 bytes a step (32 MiB by
    default); a chunk beyond max_bytes (None: the memory available) is
    refused with ReplaySizeError when the iterator is made, as is what
    replay() would refuse for the arguments."""
    plan = _travok._record_plan(_fragments("replay_chunks", fragments, 2), C, B, A, range,
                                value_max, signed, start_step, first, count, held)
    return _replay_chunks("replay_chunks", plan, steps, max_bytes)


def envelope(fragments, C, B, A, *, window, range, value_max=None, signed=True, start_step=0,
             first=0, count=None, held=False, max_bytes=None):
    """The extremes of replay() per window of `window` steps, over every step
    (not sampled), in memory of the window count (72 bytes a window).

    The steps are those of replay() with the same arguments, cut into
    windows of `window` steps one after the other (the last one may be
    shorter).

    Returns
    -------
    numpy.ndarray
        One row per window: t0, t1 (the times of its first and last step),
        steps, min_exact, max_exact, min_generated, max_generated, min_dev,
        max_dev (exact - generated), in the polynomial's unit.

    Raises
    ------
    ReplaySizeError
        The rows would take more than max_bytes (None: the memory available).
    TypeError, ValueError
        window not an int, or below 1; and what replay() raises.

    Examples
    --------
    >>> f = Engine(10.0, longest_ms=16).digitize(0.0, 0.016, -2.0, 0.5, 1000.0)
    >>> e = envelope(f, -2.0, 0.5, 1000.0, window=1000, range=10.0)
    >>> len(e), int(e["steps"][-1])
    (17, 1)
    """
    plan = _travok._record_plan(_fragments("envelope", fragments, 2), C, B, A, range, value_max,
                                signed, start_step, first, count, held)
    return _envelope("envelope", plan, window, max_bytes)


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
    channel : str
        In a cycle (cycle()), the channel refused ("" outside any channel:
        the events, the defaults); with kind "not written", the first
        channel whose records Cycle.write() could not make or check.
    """

    def __init__(self, message, *, kind="", segment=None, segment_name="", segment_kind="",
                 line=None, key="", time=None, value=None, limit=None, violations=(),
                 channel=""):
        super().__init__(message)
        self.channel = channel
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


def _pyplot(path):
    """matplotlib.pyplot, on a backend without a window when the figure goes
    to a file."""
    import matplotlib
    if path is not None:
        matplotlib.use("Agg", force=False)
    import matplotlib.pyplot as plt
    return plt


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
    converter   the Converter the records are made for: the description's
                [converter] with the one design() was given (None: none);
                convert() converts for it
    played      for a design made for a converter, what the generator plays
                against the designed function at every 1 us step, as
                travok-design reports it and the manifest's
                design.end_to_end holds it: largest (|played - designed|),
                segment (from 1), segment_name, t (s), approximation and
                conversion (the two parts there), max_approximation,
                max_conversion, within_tolerance, error_bound; None for a
                design made for no converter (the tolerance then holds for
                the polynomial file only). The segments' rows carry played
                (their largest), record_ms (records cut to it for the
                conversion; 0: not cut) and landing (a landing on the
                interface's edge moved inside by it)
    """

    __slots__ = ("text", "records", "pieces", "segments", "notes", "report", "csv", "unit",
                 "lower", "upper", "duration", "peak_voltage", "max_error", "tolerance",
                 "rate_limit", "acceleration_limit", "load", "played", "longest_ms", "converter",
                 "_description")

    def __init__(self, result, longest_ms, description=None):
        for name in Design.__slots__[:-3]:
            setattr(self, name, getattr(result, name))
        self.longest_ms = getattr(result, "longest_ms", longest_ms)
        keys = getattr(result, "converter", None)
        self.converter = None if keys is None else Converter(source=result.converter_source,
                                                             **keys)
        # The description's name and bytes, for a manifest's design.
        self._description = description

    def write(self, path):
        """Writes the polynomial file to path, whole or not at all (as travok
        --output: the file appears, or replaces what was there, only when
        every byte is on the disk)."""
        _travok._write_whole(_os.fsencode(path), self.text.encode())

    def convert(self, **settings):
        """convert() of the polynomial file, with convert()'s keywords
        (longest_ms: the design's unless given; converter: the design's
        unless given); a Conversion, whose manifest names the description
        and its tolerance, and, for a design made for a converter, what the
        generator plays against the designed function (played, the
        manifest's design.end_to_end). A design made for no converter is
        converted as its file stands, and its manifest's end_to_end is null:
        design(converter=) makes a design for a converter."""
        settings.setdefault("longest_ms", self.longest_ms)
        if self.converter is not None:
            settings.setdefault("converter", self.converter)
        conversion = convert(_Text(self.text.encode()), **settings)
        if self._description is not None:
            name, data = self._description
            conversion._design = {"name": name, "bytes": data, "tolerance": self.tolerance,
                                  "end_to_end": self.played}
        return conversion

    def _curve(self, points=40000):
        """t, value, rate, acceleration at a few points of each piece (fewer
        where there are very many: about `points` in all)."""
        p = self.pieces
        per = max(2, min(40, points // max(1, len(p))))
        tau = _np.linspace(0.0, 1.0, per)
        length = p["t1"] - p["t0"]
        t = (p["t0"][:, None] + length[:, None] * tau[None, :]).ravel()
        local = (length[:, None] * tau[None, :])
        value = (p["C"][:, None] + p["B"][:, None] * local + p["A"][:, None] * local**2).ravel()
        rate = (p["B"][:, None] + 2 * p["A"][:, None] * local).ravel()
        return t, value, rate, _np.repeat(2 * p["A"], per)

    def plot(self, path=None):
        """Value, rate, acceleration and (with a load) voltage against time,
        with the limits drawn, as a matplotlib Figure; saved to path if
        given (.png, .svg, .pdf)."""
        plt = _pyplot(path)
        t, value, rate, acceleration = self._curve()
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


def design(description, *, longest_ms=32, converter=None):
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
        made longer than 2047 fragments of it; a converter's longest_ms in
        its place.
    converter : Converter or None
        The converter the records are made for, with the description's
        [converter]: it may add keys and repeat the description's values;
        a key that contradicts it is a ValueError. Design.convert()
        converts for it.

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
    if converter is not None and not isinstance(converter, Converter):
        raise TypeError("design(): converter must be a travok.Converter, not %s"
                        % type(converter).__name__)
    keys = converter.keys() if converter is not None else None
    kind, name, payload = _description_of(description)
    r = _travok._design(kind, name, payload, longest_ms, keys)
    _raise_refusal(r.error)
    return Design(r, longest_ms, _description_bytes(kind, name, payload))


def _description_of(description):
    """(kind, name, payload) of a description or a cycle as design() and
    cycle() take it: a dict, TOML text (a str with a newline or an "="), or
    a path."""
    if isinstance(description, dict):
        return "table", "<dict>", description
    if isinstance(description, str) and ("\n" in description or "=" in description):
        return "text", "<string>", description
    return "path", _os.fsdecode(_os.fspath(description)), None


def _description_bytes(kind, name, payload):
    """(name, bytes) of a description read, for a manifest's design; None
    for a dict."""
    if kind == "text":
        return name, payload.encode()
    if kind == "path":
        with open(name, "rb") as f:
            return name, f.read()
    return None


def _raise_refusal(e):
    if e is not None:
        raise DesignError(e.message, kind=e.kind, segment=e.segment, segment_name=e.segment_name,
                          segment_kind=e.segment_kind, line=e.line, key=e.key, time=e.time,
                          value=e.value, limit=e.limit, violations=e.violations,
                          channel=e.channel)


# ---- Cycles -----------------------------------------------------------------

class Channel(Design):
    """One channel of a cycle (cycle()): a Design, with

    name        the channel's name
    follows     the master's name ("": none): a follower's function is its
                transfer map of the master's designed function, approximated
                within its own tolerance and proven against its own bounds,
                limits and load
    conversion  its Conversion: the polynomial file converted for the
                channel's converter (made when first asked for, then kept)
    """

    __slots__ = ("name", "follows", "_conversion")

    def __init__(self, result, description=None):
        super().__init__(result, result.longest_ms, description)
        self.name = result.name
        self.follows = result.follows
        self._conversion = None

    @property
    def conversion(self):
        if self._conversion is None:
            self._conversion = self.convert()
        return self._conversion

    def __repr__(self):
        return "<Channel %r%s: %d records, %g s>" % (
            self.name, " follows %r" % self.follows if self.follows else "", len(self.records),
            self.duration)


class Cycle:
    """A machine cycle designed from its description (cycle()).

    channels    list of Channel, in the description's order; cycle[name]
                and cycle[i] give one, iterating gives them all
    events      dict of event name to seconds from the cycle's start, by
                time, "end" the last
    duration    the cycle's length in seconds, its "end": every channel's
    source      the description's file ("<string>", "<dict>")
    """

    __slots__ = ("channels", "events", "duration", "source", "_held")

    def __init__(self, r, source, description):
        self.channels = [Channel(ch, description) for ch in r.channels]
        self.events = {name: ms / 1000 for name, ms in r.events}
        self.duration = r.end_ms / 1000
        self.source = source
        self._held = r.held

    def __getitem__(self, key):
        if isinstance(key, str):
            for ch in self.channels:
                if ch.name == key:
                    return ch
            raise KeyError(key)
        return self.channels[key]

    def __iter__(self):
        return iter(self.channels)

    def __len__(self):
        return len(self.channels)

    def write(self, dir, *, jobs=None):
        """Writes the cycle into the folder dir as travok-design CYCLE
        --out-dir=DIR writes it, byte for byte: per channel NAME.txt (its
        polynomial file), NAME.rec (its record lines, converted and checked
        as travok-check --records checks them), NAME.json (their manifest)
        and NAME.report, and cycle.json (the cycle's manifest, see
        docs/cycle.schema.json), which travok-check --manifest and verify()
        of each channel hold the files against.

        All or none: every file appears, or replaces what was there, only
        once all are complete on the disk; when a channel is refused
        nothing in dir changes (a folder made for the run is taken away
        again).

        Parameters
        ----------
        dir : str, bytes or os.PathLike
            The folder; made if it is not there.
        jobs : int or None
            Channels at once (travok-design -j); None: the machine's cores.
            The files do not depend on it.

        Raises
        ------
        DesignError
            Kind "not written": a channel's files could not be made,
            checked or written (.channel, the first such; the message has
            every line, as "cannot write DIR/NAME.rec: ...").
        NotADirectoryError
            dir is there and not a folder.
        OSError
            A file could not be written.
        TypeError, ValueError
            jobs not an int, or below 1.
        """
        path = _os.fsdecode(_os.fspath(dir))
        made = False
        if not _os.path.exists(path):
            _os.mkdir(path)
            made = True
        elif not _os.path.isdir(path):
            raise NotADirectoryError(_errno.ENOTDIR, "not a folder", path)
        try:
            r = _travok._cycle_write(self._held, path, jobs)
        except BaseException:
            if made:
                _os.rmdir(path)
            raise
        if r.ok:
            return
        if made:
            _os.rmdir(path)
        lead = r.program + ": "
        message = "\n".join(line[len(lead):] if line.startswith(lead) else line
                            for line in r.messages.splitlines())
        if r.refused:
            raise DesignError(message, kind="not written", channel=r.refused[0])
        raise OSError(message)

    def plot(self, path=None):
        """Every channel's value against time on one time axis, a panel per
        channel (its unit, whom it follows), the events marked by dashed
        lines across all of them and named above the first; as a matplotlib
        Figure, saved to path if given (.png, .svg, .pdf)."""
        plt = _pyplot(path)
        fig, axes = plt.subplots(len(self.channels), 1, sharex=True, squeeze=False,
                                 figsize=(10, 2.2 * len(self.channels) + 0.4))
        axes = axes[:, 0]
        for ax, ch in zip(axes, self.channels):
            t, value, _, _ = ch._curve(max(2000, 40000 // len(self.channels)))
            ax.plot(t, value, linewidth=1.2)
            label = "%s (%s)" % (ch.name, ch.unit) if ch.unit else ch.name
            ax.set_ylabel(label + ("\nfollows " + ch.follows if ch.follows else ""))
            ax.grid(True, linewidth=0.3)
            for when in self.events.values():
                ax.axvline(when, color="#808080", linestyle="--", linewidth=0.8)
        for name, when in self.events.items():
            axes[0].annotate(name, (when, 1.02), xycoords=("data", "axes fraction"),
                             ha="center", va="bottom", fontsize=8)
        axes[-1].set_xlabel("t (s)")
        axes[-1].set_xlim(0.0, self.duration)
        fig.tight_layout()
        if path is not None:
            fig.savefig(path)
        return fig

    def __repr__(self):
        return "<Cycle of %r: %d channels, %d events, %g s>" % (
            self.source, len(self.channels), len(self.events), self.duration)


def cycle(description, *, jobs=None):
    """A machine cycle: many channels, each a power converter with its own
    bounds, limits, load and converter, on one timeline of named events,
    some following another through a transfer map; every channel designed,
    as travok-design CYCLE --out-dir designs them.

    Parameters
    ----------
    description : str, bytes, os.PathLike or dict
        A TOML cycle ([events], the channels' defaults at the top level,
        [[channel]] tables): its path; its text (a str with a newline or an
        "=" in it); or a dict with the same keys (the channels under
        "channel", a list of dicts, each with its segments under
        "segment").
    jobs : int or None
        Channels designed at once (travok-design -j), each follower after
        its master; None: the machine's cores. The designs do not depend
        on it.

    Returns
    -------
    Cycle
        Its channels (each a Channel: a Design made for its converter and
        played at every step, .played as its manifest's
        design.end_to_end, with its name, the master it follows and its
        Conversion), the events and the duration; write(dir) and plot().

    Raises
    ------
    DesignError
        The cycle refused: a key, a value, an event off the 1 ms grid, a
        channel late for its event (by how much: .time), a follower whose
        master leaves its map's table, a channel beyond its own limits; a
        ValueError, with .channel naming the channel (and .line, .key as
        design() has them); a channel its converter cannot play within its
        tolerance (kind "converter", "played beyond the tolerance").
    TypeError
        A dict value of no TOML type, or jobs not an int.

    Examples
    --------
    >>> c = cycle("examples/booster_cycle.toml")  # doctest: +SKIP
    >>> [ch.name for ch in c], c.duration  # doctest: +SKIP
    (['dipole', 'qf', 'qd'], 2.4)
    """
    kind, name, payload = _description_of(description)
    r = _travok._cycle(kind, name, payload, jobs)
    _raise_refusal(r.error)
    return Cycle(r, name, _description_bytes(kind, name, payload))


# ---- Manifests ---------------------------------------------------------------

class Verification:
    """What verify() found: ok (also its truth), difference (the first, in
    words; "" when none), checks (what held, one line each), source_checked
    (the source was there and matched)."""

    __slots__ = ("ok", "difference", "checks", "source_checked")

    def __init__(self, r):
        self.ok = not r.difference
        self.difference = r.difference
        self.checks = list(r.checks)
        self.source_checked = r.source_checked

    def __bool__(self):
        return self.ok

    def __repr__(self):
        return "<Verification: %s>" % ("ok" if self.ok else self.difference)


def verify(records, manifest, *, source=None, converter=None):
    """Holds a record file against its manifest, as travok-check --manifest
    does: the converter's keys against converter (a Converter, when given),
    the records' SHA-256 and lines, a large c's value, and with the source
    (source, else the manifest's source beside the manifest, when it is
    there) its size and SHA-256, every record line against the one travok
    writes for the manifest's converter, every fragment held against
    travok's own sets, and the figures.

    Returns
    -------
    Verification
        .ok, .difference (the first one named: records made for another
        range, signedness or correction, a changed line, a swapped file),
        .checks, .source_checked.

    Raises
    ------
    OSError
        The records or the manifest cannot be read.
    ValueError
        The manifest is no manifest of this version.
    """
    manifest = _os.fsdecode(_os.fspath(manifest))
    records = _os.fsdecode(_os.fspath(records))
    with open(manifest, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    with open(records, "rb") as f:
        data = f.read()
    source_name = source_bytes = None
    if source is None:
        try:
            name = _json.loads(text)["source"]["name"]
            candidate = _travok._resolve(name, manifest)
        except (ValueError, KeyError, TypeError):
            candidate = None
        if candidate is not None and _os.path.isfile(candidate):
            source = candidate
    if source is not None:
        source_name = _os.fsdecode(_os.fspath(source))
        with open(source_name, "rb") as f:
            source_bytes = f.read()
    if converter is not None and not isinstance(converter, Converter):
        raise TypeError("verify(): converter must be a travok.Converter, not %s"
                        % type(converter).__name__)
    expected = None
    if converter is not None:
        expected = dict(converter.keys())
    r = _travok._verify(text, records, data, source_name, source_bytes, expected,
                        converter.source if converter is not None else "")
    return Verification(r)


# Shown as the package's own, as they are meant to be used.
for _f in (record_lines, check, replay, replay_chunks, envelope, read_file, convert, design,
           cycle, verify):
    _f.__module__ = __name__
del _f
