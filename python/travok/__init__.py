"""travok from Python: the digitizer engine.

travok turns quadratic polynomials value(t) = A*t**2 + B*t + C into the
parameter sets of an accumulator-based function generator: per fragment of 1
to 32 ms a 16-bit a and b with their left shifts, a 32-bit start value c, a
step tag and a frequency tag. This package wraps the engine of the travok
program (the same compiled code).

    Engine(range, ...)        one engine object; Engine.digitize(t_min, t_max,
                              C, B, A) gives the fragments of one polynomial
    record_lines(fragments)   the lines travok writes for fragments
    EngineError               what a refusal raises
    Code                      the engine's result codes

Fragments are NumPy structured arrays; see Engine.digitize for their fields.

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

import enum

from . import _travok
from ._travok import Engine, record_lines

__version__ = _travok.version()

# Shown as the package's own, as they are meant to be used.
for _f in (Engine, record_lines):
    _f.__module__ = __name__
del _f

__all__ = [
    "Code",
    "Engine",
    "EngineError",
    "record_lines",
]

Code = enum.IntEnum("Code", _travok._codes, module=__name__)
Code.__doc__ = """The engine's result codes (accu_ret_e in travokDR.h); EngineError.code."""


class EngineError(ValueError):
    """The engine refused a setting, a polynomial or a parameter set.

    code     the engine's result code, a Code (an int): e.g. Code.INVALID_POLY_RANGE_HIGH
             (5) for a value beyond value_max or an accumulator that would wrap
    text     the engine's text for it ("Invalid polynome range (high)")
    """

    def __init__(self, code, text, *, detail=None):
        try:
            code = Code(code)
        except ValueError:
            pass
        message = text
        if detail:
            message += " (%s)" % detail
        super().__init__(message)
        self.code = code
        self.text = text

