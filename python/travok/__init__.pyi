# Type stubs of the package travok: the compiled part's functions and the
# package's own, with the keywords they take.
import enum
import os
from typing import IO, Any, Callable, Iterator, Literal, NamedTuple, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str
__all__: list[str]

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Lines = Union[None, list[str], Callable[[str], object]]
_Rows = npt.NDArray[np.void]

class Code(enum.IntEnum):
    OK = 0
    WRONG_PARAM = 1
    INVALID_INTERVALL = 2
    INVALID_SIGN = 3
    INVALID_RANGE_MAX = 4
    INVALID_POLY_RANGE_HIGH = 5
    INVALID_POLY_RANGE_LOW = 6
    NULL_ACCU = 7
    INVALID_PREC = 8
    INVALID_CORR = 9
    INVALID_ACCU = 10
    INVALID_POLYNO = 11
    INVALID_STEP = 12
    UNKNOWN_ERR = 0xFFFFFF

class Reason(enum.IntEnum):
    NONE = 0
    NOT_READY = 1
    INTERVAL = 2
    STEP_TAG = 3
    FRAGMENTS = 4
    NOT_A_NUMBER = 5
    BELOW_ZERO = 6
    BEYOND_MAX = 7
    COEFFICIENT = 8
    SPAN_ABOVE = 9
    SPAN_BELOW = 10
    SIGN = 11
    CURVE_BEYOND = 12

class EngineError(ValueError):
    code: Union[Code, int]
    text: str
    reason: Optional[Reason]
    fragment: Optional[int]
    t: Optional[float]
    value: Optional[float]
    line: Optional[int]
    partial: Optional[Conversion]
    def __init__(
        self,
        code: int,
        text: str,
        *,
        line: Optional[int] = ...,
        partial: Optional[Conversion] = ...,
        detail: Optional[str] = ...,
        reason: Optional[int] = ...,
        fragment: Optional[int] = ...,
        t: Optional[float] = ...,
        value: Optional[float] = ...,
    ) -> None: ...

class InputError(ValueError):
    line: Optional[int]
    filename: Union[None, str, bytes]
    partial: Union[None, PolyFile, Conversion]
    def __init__(
        self,
        message: str,
        *,
        line: Optional[int] = ...,
        filename: Union[None, str, bytes] = ...,
        partial: Union[None, PolyFile, Conversion] = ...,
    ) -> None: ...

class ReplaySizeError(MemoryError):
    steps: int
    bytes: int
    max_bytes: int
    def __init__(self, message: str, *, steps: int, bytes: int, max_bytes: int) -> None: ...

class DesignError(ValueError):
    kind: str
    segment: Optional[int]
    segment_name: str
    segment_kind: str
    line: Optional[int]
    key: str
    time: Optional[float]
    value: Optional[float]
    limit: Optional[float]
    violations: list[str]
    channel: str
    def __init__(
        self,
        message: str,
        *,
        kind: str = ...,
        segment: Optional[int] = ...,
        segment_name: str = ...,
        segment_kind: str = ...,
        line: Optional[int] = ...,
        key: str = ...,
        time: Optional[float] = ...,
        value: Optional[float] = ...,
        limit: Optional[float] = ...,
        violations: Sequence[str] = ...,
        channel: str = ...,
    ) -> None: ...

class Design:
    text: str
    records: _Rows
    pieces: _Rows
    segments: _Rows
    notes: _Rows
    report: str
    csv: str
    unit: str
    lower: float
    upper: float
    duration: float
    peak_voltage: float
    max_error: float
    played: Optional[dict[str, Any]]
    tolerance: Optional[float]
    rate_limit: Optional[float]
    acceleration_limit: Optional[float]
    load: Any
    longest_ms: int
    converter: Optional[Converter]
    def write(self, path: _Path) -> None: ...
    def convert(self, **settings: Any) -> Conversion: ...
    def plot(self, path: Optional[_Path] = None) -> Any: ...

def design(description: Union[str, bytes, os.PathLike[str], dict[str, Any]], *,
           longest_ms: int = 32, converter: Optional[Converter] = None) -> Design: ...

class Channel(Design):
    name: str
    follows: str
    @property
    def conversion(self) -> Conversion: ...

class Cycle:
    channels: list[Channel]
    events: dict[str, float]
    duration: float
    source: str
    def __getitem__(self, key: Union[str, int]) -> Channel: ...
    def __iter__(self) -> Iterator[Channel]: ...
    def __len__(self) -> int: ...
    def write(self, dir: _Path, *, jobs: Optional[int] = None) -> None: ...
    def plot(self, path: Optional[_Path] = None) -> Any: ...

def cycle(description: Union[str, bytes, os.PathLike[str], dict[str, Any]], *,
          jobs: Optional[int] = None) -> Cycle: ...

class Converter:
    range: Optional[float]
    signed: Optional[bool]
    value_max: Optional[float]
    rounding: Optional[Literal["round", "truncate"]]
    correction: Optional[Literal["end", "none", "minimax"]]
    longest_ms: Optional[int]
    source: str
    def __init__(
        self,
        range: Optional[float] = None,
        signed: Optional[bool] = None,
        value_max: Optional[float] = None,
        rounding: Optional[Literal["round", "truncate"]] = None,
        correction: Optional[Literal["end", "none", "minimax"]] = None,
        longest_ms: Optional[int] = None,
        source: str = "",
    ) -> None: ...
    def keys(self) -> dict[str, Any]: ...
    @classmethod
    def read(cls, path: _Path) -> Converter: ...

class Verification:
    ok: bool
    difference: str
    checks: list[str]
    source_checked: bool
    def __bool__(self) -> bool: ...

def verify(records: _Path, manifest: _Path, *, source: Optional[_Path] = None,
           converter: Optional[Converter] = None) -> Verification: ...

class PolyFile(NamedTuple):
    lower: float
    upper: float
    si: bool
    records: _Rows

class Replay(NamedTuple):
    t: npt.NDArray[np.float64]
    exact: npt.NDArray[np.float64]
    generated: npt.NDArray[np.float64]
    deviation: npt.NDArray[np.float64]

class Engine:
    def __init__(
        self,
        range: float,
        value_max: Optional[float] = None,
        signed: bool = True,
        rounding: Literal["round", "truncate"] = "round",
        correction: Literal["end", "none", "minimax"] = "end",
        longest_ms: int = 32,
    ) -> None: ...
    def digitize(
        self, t_min: float, t_max: float, C: float, B: float, A: float, *, lines: _Lines = None
    ) -> _Rows: ...
    @property
    def range(self) -> float: ...
    @property
    def value_max(self) -> float: ...
    @property
    def signed(self) -> bool: ...
    @property
    def interface(self) -> dict[str, Any]: ...
    rounding: str
    correction: str
    longest_ms: int
    shortest_ms: int

class Conversion:
    path: Union[str, bytes]
    lower: float
    upper: float
    value_max: float
    range: float
    signed: bool
    si: bool
    records: _Rows
    fragments: _Rows
    converter: Optional[Converter]
    @property
    def interface(self) -> dict[str, Any]: ...
    @property
    def manifest(self) -> dict[str, Any]: ...
    def write(self, path: _Path, *, decimal: bool = False,
              manifest: Optional[_Path] = None) -> None: ...
    def fragments_of(self, i: int) -> _Rows: ...
    def check(self, exhaustive: bool = False) -> _Rows: ...
    def replay(
        self,
        records: Union[None, int, slice] = None,
        *,
        held: bool = False,
        max_bytes: Optional[int] = None,
    ) -> Replay: ...
    def replay_chunks(
        self,
        records: Union[None, int, slice] = None,
        *,
        steps: int = ...,
        held: bool = False,
        max_bytes: Optional[int] = None,
    ) -> Iterator[Replay]: ...
    def envelope(
        self,
        records: Union[None, int, slice] = None,
        *,
        window: int,
        held: bool = False,
        max_bytes: Optional[int] = None,
    ) -> _Rows: ...

def read_file(path: _Path, si: Optional[bool] = None) -> PolyFile: ...
def convert(
    path: Union[_Path, IO[str], IO[bytes], PolyFile, _Rows],
    *,
    si: Optional[bool] = None,
    rounding: Literal["round", "truncate"] = "round",
    correction: Literal["end", "none", "minimax"] = "end",
    longest_ms: int = 32,
    signed: bool = True,
    value_max: Optional[float] = None,
    range: Optional[float] = None,
    lines: _Lines = None,
    bounds: Optional[tuple[float, float]] = None,
    output: Optional[_Path] = None,
    decimal: bool = False,
    converter: Optional[Converter] = None,
    manifest: Optional[_Path] = None,
    **deprecated: Any,
) -> Conversion: ...
def record_lines(fragments: Any, decimal: bool = False) -> str: ...
def check(
    fragments: Any,
    C: float,
    B: float,
    A: float,
    *,
    range: Optional[float] = None,
    value_max: Optional[float] = None,
    signed: bool = True,
    start_step: int = 0,
    exhaustive: bool = False,
    converter: Optional[Converter] = None,
) -> _Rows: ...
def replay(
    fragments: Any,
    C: float,
    B: float,
    A: float,
    *,
    range: float,
    value_max: Optional[float] = None,
    signed: bool = True,
    start_step: int = 0,
    first: int = 0,
    count: Optional[int] = None,
    held: bool = False,
    max_bytes: Optional[int] = None,
) -> Replay: ...
def replay_chunks(
    fragments: Any,
    C: float,
    B: float,
    A: float,
    *,
    range: float,
    value_max: Optional[float] = None,
    signed: bool = True,
    start_step: int = 0,
    first: int = 0,
    count: Optional[int] = None,
    held: bool = False,
    steps: int = ...,
    max_bytes: Optional[int] = None,
) -> Iterator[Replay]: ...
def envelope(
    fragments: Any,
    C: float,
    B: float,
    A: float,
    *,
    window: int,
    range: float,
    value_max: Optional[float] = None,
    signed: bool = True,
    start_step: int = 0,
    first: int = 0,
    count: Optional[int] = None,
    held: bool = False,
    max_bytes: Optional[int] = None,
) -> _Rows: ...
