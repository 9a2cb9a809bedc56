#!/usr/bin/env python3
"""Executable reference model of the `travok` converter.

    python3 travok_model.py [--argv0 NAME] ARGS...
        behaves like `travok ARGS...` (stdout, stderr and exit status),
        with NAME as the program name in getopt's complaint lines.

    python3 travok_model.py --engine-dump SIGN RANGE VALUE_MAX PREC CORR \
            MAXSTEP MINSTEP TMIN TMAX A B C
        runs one engine object through accu_init, the four setters and
        accu_poly, then prints the object's dump (or "rc=N" on failure).

Pure Python 3, standard library only.  Doubles are Python floats (IEEE
binary64, round to nearest even, no fused multiply-add), so every double
operation below is written in the same order as the C arithmetic it
stands for.  64-bit integers are Python ints reduced modulo 2^64.
"""

import math
import os
import sys

M64 = (1 << 64) - 1
M32 = (1 << 32) - 1
TWO63 = 1 << 63
TWO64 = 1 << 64


# ---------------------------------------------------------------------------
# integer and printf helpers
# ---------------------------------------------------------------------------

def s64(v):
    """Wrap an integer to a signed 64-bit value."""
    v &= M64
    return v - TWO64 if v & TWO63 else v


def u64(v):
    return v & M64


def s32(v):
    v &= M32
    return v - (1 << 32) if v & 0x80000000 else v


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def cdiv(a, b):
    """Integer division truncated toward zero (C semantics)."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def c_round(x):
    """C round(): halves away from zero."""
    if math.isnan(x) or math.isinf(x):
        return x
    t = float(int(x))          # truncation toward zero, exact
    frac = x - t               # exact
    if frac >= 0.5:
        t += 1.0
    elif frac <= -0.5:
        t -= 1.0
    return t


def fg(x):
    """printf("%g") of a double."""
    if x != x:
        return '-nan' if math.copysign(1.0, x) < 0 else 'nan'
    return '%g' % x


def ff10(x):
    """printf("%10f") of a double."""
    if x != x:
        return '%10s' % ('-nan' if math.copysign(1.0, x) < 0 else 'nan')
    return '%10f' % x


def hx(v):
    """printf("%016lX") of a 64-bit value."""
    return '%016X' % (v & M64)


def b(s):
    return s.encode('latin-1') if isinstance(s, str) else s


class Out:
    """Byte sinks for standard output and standard error."""

    def __init__(self):
        self.out = bytearray()
        self.err = bytearray()

    def o(self, s):
        self.out += b(s)

    def e(self, s):
        self.err += b(s)


# ---------------------------------------------------------------------------
# strtod / strtol (C locale, glibc)
# ---------------------------------------------------------------------------

_WS = b' \t\n\v\f\r'
_DIG = b'0123456789'
_XDIG = b'0123456789abcdefABCDEF'
_NCHR = b'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_'


def _isspace(c):
    return c is not None and c in _WS


def _lower(c):
    if c is not None and 65 <= c <= 90:
        return c + 32
    return c


def _hexval(neg, mant, bexp):
    """Correctly rounded value of mant * 2**bexp."""
    if mant == 0:
        v = 0.0
    elif bexp > 5000:
        v = math.inf
    elif bexp < -5000:
        v = 0.0
    else:
        try:
            if bexp >= 0:
                v = float(mant << bexp)
            else:
                v = mant / (1 << -bexp)
        except OverflowError:
            v = math.inf
    return -v if neg else v


def strtod(s, start=0):
    """glibc strtod on bytes s from index start: (value, end index).
    end == start when no number was found."""
    n = len(s)
    i = start
    while i < n and s[i] in _WS:
        i += 1
    neg = False
    if i < n and s[i] in b'+-':
        neg = s[i] == 45
        i += 1
    low = s[i:i + 8].lower()
    if low.startswith(b'inf'):
        end = i + (8 if low == b'infinity' else 3)
        return (-math.inf if neg else math.inf), end
    if low.startswith(b'nan'):
        end = i + 3
        if end < n and s[end] == 40:  # '('
            j = end + 1
            while j < n and s[j] in _NCHR:
                j += 1
            if j < n and s[j] == 41:  # ')'
                end = j + 1
        v = math.nan
        return (-v if neg else v), end
    if s[i:i + 2] in (b'0x', b'0X'):
        j = i + 2
        ok = (j < n and s[j] in _XDIG) or \
             (j + 1 < n and s[j] == 46 and s[j + 1] in _XDIG)
        if ok:
            mant = 0
            bexp = 0
            while j < n and s[j] in _XDIG:
                mant = mant * 16 + int(chr(s[j]), 16)
                j += 1
            if j < n and s[j] == 46:
                j += 1
                while j < n and s[j] in _XDIG:
                    mant = mant * 16 + int(chr(s[j]), 16)
                    bexp -= 4
                    j += 1
            if j < n and s[j] in b'pP':
                k = j + 1
                eneg = False
                if k < n and s[k] in b'+-':
                    eneg = s[k] == 45
                    k += 1
                if k < n and s[k] in _DIG:
                    e = 0
                    while k < n and s[k] in _DIG:
                        if e < 10 ** 9:
                            e = e * 10 + s[k] - 48
                        k += 1
                    bexp += -e if eneg else e
                    j = k
            return _hexval(neg, mant, bexp), j
        # "0x" without hex digits: the "0" alone is the number
        return (-0.0 if neg else 0.0), i + 1
    j = i
    nd = 0
    while j < n and s[j] in _DIG:
        j += 1
        nd += 1
    if j < n and s[j] == 46:
        j += 1
        while j < n and s[j] in _DIG:
            j += 1
            nd += 1
    if nd == 0:
        return 0.0, start
    if j < n and s[j] in b'eE':
        k = j + 1
        if k < n and s[k] in b'+-':
            k += 1
        if k < n and s[k] in _DIG:
            while k < n and s[k] in _DIG:
                k += 1
            j = k
    v = float(s[i:j].decode('ascii'))
    return (-v if neg else v), j


def strtol10(s):
    """glibc strtol(s, &end, 10): (value, consumed_anything)."""
    n = len(s)
    i = 0
    while i < n and s[i] in _WS:
        i += 1
    neg = False
    if i < n and s[i] in b'+-':
        neg = s[i] == 45
        i += 1
    j = i
    while j < n and s[j] in _DIG:
        j += 1
    if j == i:
        return 0, False
    v = int(s[i:j])
    if neg:
        v = -v
    v = max(-TWO63, min(TWO63 - 1, v))   # saturates like strtol (ERANGE)
    return v, True


# ---------------------------------------------------------------------------
# fscanf over an in-memory file (glibc narrow-stream semantics)
# ---------------------------------------------------------------------------

EOF = None


class ScanStream:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def inchar(self):
        if self.pos >= len(self.data):
            return EOF
        c = self.data[self.pos]
        self.pos += 1
        return c

    def ungetc(self, c):
        if c is not EOF:
            self.pos -= 1

    def remaining(self):
        return len(self.data) - self.pos


def _compile_fmt(fmt):
    """Split a format into directives: ('ws',), ('lit', ch), ('lf',), ('*s',)."""
    out = []
    i = 0
    while i < len(fmt):
        ch = fmt[i]
        if ch in ' \t\n\v\f\r':
            out.append(('ws',))
            i += 1
        elif fmt.startswith('%lf', i):
            out.append(('lf',))
            i += 3
        elif fmt.startswith('%*s', i):
            out.append(('*s',))
            i += 3
        else:
            out.append(('lit', ord(ch)))
            i += 1
    return out


class _ConvError(Exception):
    pass


class _InputError(Exception):
    pass


def _scan_float(st):
    """One %lf conversion after the white space has been skipped.
    Returns the double or raises _ConvError / _InputError."""
    c = st.inchar()
    if c is EOF:
        raise _InputError()
    buf = bytearray()
    got_sign = 0
    if c in (43, 45):
        got_sign = 1
        buf.append(c)
        c = st.inchar()
        if c is EOF:
            raise _ConvError()
    lc = _lower(c)
    if lc == ord('n'):
        buf.append(c)
        for want in b'an':
            c = st.inchar()
            if c is EOF or _lower(c) != want:
                raise _ConvError()
            buf.append(c)
    elif lc == ord('i'):
        buf.append(c)
        for want in b'nf':
            c = st.inchar()
            if c is EOF or _lower(c) != want:
                raise _ConvError()
            buf.append(c)
        c = st.inchar()
        if c is not EOF:
            if _lower(c) == ord('i'):
                buf.append(c)
                for want in b'nity':
                    c = st.inchar()
                    if c is EOF or _lower(c) != want:
                        raise _ConvError()
                    buf.append(c)
            else:
                st.ungetc(c)
    else:
        exp_char = ord('e')
        hexa = False
        got_digit = got_dot = got_e = False
        if c == 48:  # '0'
            buf.append(c)
            c = st.inchar()
            if _lower(c) == ord('x'):
                buf.append(c)
                hexa = True
                exp_char = ord('p')
                c = st.inchar()
            else:
                got_digit = True
        while True:
            if c is not EOF and c in _DIG:
                buf.append(c)
                got_digit = True
            elif not got_e and hexa and c is not EOF and c in _XDIG:
                buf.append(c)
                got_digit = True
            elif got_e and buf[-1] == exp_char and c in (43, 45):
                buf.append(c)
            elif got_digit and not got_e and _lower(c) == exp_char:
                buf.append(exp_char)
                got_e = got_dot = True
            elif not got_dot and c == 46:
                buf.append(c)
                got_dot = True
            else:
                st.ungetc(c)
                break
            c = st.inchar()
            if c is EOF:
                break
        if len(buf) == got_sign or (hexa and len(buf) == 2 + got_sign):
            raise _ConvError()
    v, end = strtod(bytes(buf))
    if end == 0:
        raise _ConvError()
    return v


def fscanf(st, fmt):
    """Run one fscanf with a format made of white space, ordinary
    characters, %lf and %*s.  Returns (count or -1 for EOF, values)."""
    done = 0
    vals = []
    skip_space = False
    st.skipped_first = None  # the first character of the word %*s skipped
    try:
        for d in _compile_fmt(fmt):
            kind = d[0]
            if kind == 'ws':
                skip_space = True
                continue
            if kind == 'lit':
                c = st.inchar()
                if c is EOF:
                    raise _InputError()
                if skip_space:
                    while _isspace(c):
                        c = st.inchar()
                        if c is EOF:
                            raise _InputError()
                    skip_space = False
                if c != d[1]:
                    st.ungetc(c)
                    raise _ConvError()
                continue
            # conversions skip leading white space
            c = st.inchar()
            while _isspace(c):
                c = st.inchar()
            st.ungetc(c)
            skip_space = False
            if kind == '*s':
                c = st.inchar()
                if c is EOF:
                    raise _InputError()
                st.skipped_first = c
                while True:
                    if _isspace(c):
                        st.ungetc(c)
                        break
                    c = st.inchar()
                    if c is EOF:
                        break
            else:
                vals.append(_scan_float(st))
                done += 1
        if skip_space:
            c = st.inchar()
            while _isspace(c):
                c = st.inchar()
            st.ungetc(c)
    except _InputError:
        if done == 0:
            done = -1
    except _ConvError:
        pass
    return done, vals


# ---------------------------------------------------------------------------
# getopt (glibc short options, no reordering)
# ---------------------------------------------------------------------------

class GetOpt:
    def __init__(self, argv, optstring, out, prog):
        self.argv = argv
        self.opts = optstring
        self.out = out
        self.prog = prog
        self.optind = 1
        self.nextchar = b''
        self.optarg = None

    def next(self):
        """Returns an option letter (str), '?' or None at the end."""
        self.optarg = None
        argv = self.argv
        if not self.nextchar:
            if self.optind >= len(argv):
                return None
            arg = argv[self.optind]
            if arg == b'--':
                self.optind += 1
                return None
            if arg[:1] != b'-' or arg == b'-':
                return None
            self.nextchar = arg[1:]
            self.optind += 1
        c = self.nextchar[0]
        self.nextchar = self.nextchar[1:]
        ch = bytes([c])
        k = self.opts.find(ch)
        if k < 0 or ch in (b':', b';'):
            self.out.e(self.prog + b": invalid option -- '" + ch + b"'\n")
            return '?'
        if self.opts[k + 1:k + 2] == b':':
            if self.nextchar:
                self.optarg = self.nextchar
                self.nextchar = b''
            elif self.optind >= len(argv):
                self.out.e(self.prog +
                           b": option requires an argument -- '" + ch + b"'\n")
                return '?'
            else:
                self.optarg = argv[self.optind]
                self.optind += 1
        return chr(c)


# ---------------------------------------------------------------------------
# digitizer engine
# ---------------------------------------------------------------------------

ACCU_MAGIC = 0xBEEF4711CAFEAFFE
ACCU_MAX_POLYS = 2048
ACCU_EPS_0_D = 1.0E-12
ACCU_CMP_0_D = 0.0

(ACCU_RET_OK, ACCU_RET_WRONG_PARAM, ACCU_RET_INVALID_INTERVALL,
 ACCU_RET_INVALID_SIGN, ACCU_RET_INVALID_RANGE_MAX,
 ACCU_RET_INVALID_POLY_RANGE_HIGH, ACCU_RET_INVALID_POLY_RANGE_LOW,
 ACCU_RET_NULL_ACCU, ACCU_RET_INVALID_PREC, ACCU_RET_INVALID_CORR,
 ACCU_RET_INVALID_ACCU, ACCU_RET_INVALID_POLYNO, ACCU_RET_INVALID_STEP,
 ACCU_RET_MAX) = range(14)
ACCU_RET_UNKNOWN_ERR = 0xFFFFFF

ACCU_RET_STR = [
    "OK",
    "Inconsistent or invalid parameter",
    "Invalid time intervall",
    "Invalid signedness",
    "Invalid maximal range",
    "Invalid polynome range (high)",
    "Invalid polynome range (low)",
    "Invalid accu object",
    "Invalid precision reduction type",
    "Invalid correction type",
    "Invalid accu initialization",
    "Too much fragments, fatal",
    "Invalid maximal step tag",
    "Unknown error",
]

ACCU_SIGNED, ACCU_UNSIGNED = 0, 1
ACCU_SIGN_MAX = 0xFFFFFFFF
ACCU_SIGNEDNESS = ["SIGNED", "UNSIGNED"]

ACCU_PREC_MIN, ACCU_PREC_ZERO, ACCU_PREC_ROUND, ACCU_PREC_MAX = 0, 1, 2, 3
(ACCU_CORR_MIN, ACCU_CORR_AORB, ACCU_CORR_AANDB, ACCU_CORR_NONE,
 ACCU_CORR_MAX) = 0, 1, 2, 3, 4

ACCU_FREQ_KHZ_1000 = 6
ACCU_STEP_SEC = [6.25e-05, 3.125e-05, 1.5625e-05, 8e-06, 4e-06, 2e-06,
                 1e-06, 5e-07]

(ACCU_STEP_250, ACCU_STEP_500, ACCU_STEP_1000, ACCU_STEP_2000,
 ACCU_STEP_4000, ACCU_STEP_8000, ACCU_STEP_16000, ACCU_STEP_32000) = range(8)
ACCU_STEP = [250, 500, 1000, 2000, 4000, 8000, 16000, 32000]

# the accumulator scale 0xFFFFFFFFFFFFFFFF as a double is exactly 2^64
SCALE_D = float(M64)
assert SCALE_D == 18446744073709551616.0


def accu_strerror(rc):
    rc &= 0xFFFFFFFF
    return ACCU_RET_STR[13] if rc > 12 else ACCU_RET_STR[rc]


class AccuPoly:
    __slots__ = ('a', 'shift_a', 'b', 'shift_b', 'c', 'stepnumber',
                 'frequency', 'step_sec', 't0', 't1', 'value0', 'value1',
                 'A', 'B', 'C', 'value1d', 'valuedd', 'uvalue1d', 'uvaluedd',
                 'deviation1dd', 'valuedf', 'valueddf', 'deviationf',
                 'valuecd', 'valuecdd', 'uvaluecd', 'uvaluecdd', 'acd',
                 'acdd', 'bcd', 'bcdd', 'valuecdf', 'valuecddf',
                 'deviation1cd', 'deviationcf')

    _DBL = ('step_sec', 't0', 't1', 'value0', 'value1', 'A', 'B', 'C',
            'valuedf', 'valueddf', 'deviationf', 'valuecdf', 'valuecddf',
            'deviationcf')

    def __init__(self):
        for f in self.__slots__:
            setattr(self, f, 0.0 if f in self._DBL else 0)


class AccuData:
    """A cleared engine object (all-zero bytes)."""

    def __init__(self):
        self.magic = 0
        self.done = 0
        self.prec = 0
        self.corr = 0
        self.maxstep = 0
        self.minstep = 0
        self.sign_type = 0
        self.range = 0.0
        self.value_max = 0.0
        self.A = 0.0
        self.B = 0.0
        self.C = 0.0
        self.t_min = 0.0
        self.t_max = 0.0
        self.poly = []          # records created on first use, all zero
        self.poly_no = 0

    def rec(self, i):
        while len(self.poly) <= i:
            self.poly.append(AccuPoly())
        return self.poly[i]


class GlData:
    def __init__(self):
        self.init_done = 0
        self.prec = 0
        self.corr = 0
        self.maxstep = 0
        self.minstep = 0


class Engine:
    """The engine's code with its private defaults record and the stream
    that its progress lines go to."""

    def __init__(self, out):
        self.out = out
        self.gl = GlData()

    # -- set-up ------------------------------------------------------------

    def _init_globaldata(self):
        if self.gl.init_done:
            return
        self.gl.prec = ACCU_PREC_ROUND
        self.gl.corr = ACCU_CORR_AANDB
        self.gl.maxstep = ACCU_STEP_16000
        self.gl.minstep = ACCU_STEP_1000
        self.gl.init_done = 1

    def accu_init(self, accu, rng, value_max, sign_type):
        if accu is None:
            return ACCU_RET_NULL_ACCU
        accu.magic = ACCU_MAGIC
        self._init_globaldata()
        accu.prec = self.gl.prec
        accu.corr = self.gl.corr
        accu.maxstep = self.gl.maxstep
        accu.minstep = self.gl.minstep
        if sign_type not in (ACCU_SIGNED, ACCU_UNSIGNED):
            return ACCU_RET_INVALID_SIGN
        # NaN limits are refused with the zero test; the span the accumulator
        # covers (twice the range when signed) must be finite
        span = rng + rng if sign_type == ACCU_SIGNED else rng
        if not (rng > ACCU_EPS_0_D) or not (value_max > ACCU_EPS_0_D) \
                or span == math.inf:
            return ACCU_RET_INVALID_RANGE_MAX
        if value_max > rng:
            return ACCU_RET_INVALID_RANGE_MAX
        accu.range = rng
        accu.value_max = value_max
        accu.sign_type = sign_type
        accu.done = 1
        return ACCU_RET_OK

    @staticmethod
    def _set(accu, field, value, valid, invalid):
        """The setters test the value first, then the object."""
        if not valid:
            return invalid
        if accu is None:
            return ACCU_RET_NULL_ACCU
        setattr(accu, field, value)
        return ACCU_RET_OK

    @classmethod
    def accu_prec_set(cls, accu, prec):
        return cls._set(accu, 'prec', prec, ACCU_PREC_MIN < prec < ACCU_PREC_MAX,
                        ACCU_RET_INVALID_PREC)

    @classmethod
    def accu_corr_set(cls, accu, corr):
        return cls._set(accu, 'corr', corr, ACCU_CORR_MIN < corr < ACCU_CORR_MAX,
                        ACCU_RET_INVALID_CORR)

    @classmethod
    def accu_maxstep_set(cls, accu, step):
        return cls._set(accu, 'maxstep', step,
                        ACCU_STEP_1000 <= step <= ACCU_STEP_32000,
                        ACCU_RET_INVALID_STEP)

    @classmethod
    def accu_minstep_set(cls, accu, step):
        return cls._set(accu, 'minstep', step,
                        ACCU_STEP_1000 <= step <= ACCU_STEP_32000,
                        ACCU_RET_INVALID_STEP)

    # -- fragmentation -------------------------------------------------------

    @staticmethod
    def _sec2msec(tminsec, tmaxsec):
        """(rc, msec)"""
        if tminsec > tmaxsec:
            return ACCU_RET_INVALID_INTERVALL, 0
        if tminsec < 0.0 and abs(tminsec) > ACCU_EPS_0_D:
            return ACCU_RET_INVALID_INTERVALL, 0
        sec = tmaxsec - tminsec
        if abs(sec) < ACCU_EPS_0_D:
            return ACCU_RET_INVALID_INTERVALL, 0
        r = c_round(sec * 1000.0)
        # a value outside int (NaN included) converts to INT_MIN: <= 0
        if r != r or r >= 2147483648.0 or r < -2147483648.0:
            return ACCU_RET_INVALID_INTERVALL, 0
        msec = int(r)
        if msec <= 0:
            return ACCU_RET_INVALID_INTERVALL, 0
        return ACCU_RET_OK, msec

    def _set_poly(self, accu, count, step, t):
        """Appends count fragments; returns (rc, t)."""
        e = self.out.e
        no = accu.poly_no
        e("_set_poly: entry: poly_no=%d, count=%d,t=%s\n" % (no, count, fg(t)))
        if no + count >= ACCU_MAX_POLYS:
            return ACCU_RET_INVALID_POLYNO, t
        for i in range(no, no + count):
            e("_set_poly: loop: poly_no=%d,count=%d,i=%d\n"
              % (accu.poly_no, count, i))
            p = accu.rec(i)
            p.stepnumber = step
            p.frequency = ACCU_FREQ_KHZ_1000
            p.step_sec = ACCU_STEP_SEC[ACCU_FREQ_KHZ_1000]
            p.t0 = t
            p.t1 = t + float(ACCU_STEP[step]) * p.step_sec
            t = p.t1
            accu.poly_no += 1
        e("_set_poly: exit: poly_no=%d,t=%s\n" % (accu.poly_no, fg(t)))
        return ACCU_RET_OK, t

    def _msec2polyfracs(self, accu, msec):
        e = self.out.e
        rest = msec
        count = 0
        accu.poly_no = 0
        t = 0.0
        e("count=%d, rest=%d\n" % (count, rest))
        maxstep = accu.maxstep & 0xFFFFFFFF
        if not (ACCU_STEP_1000 <= maxstep <= ACCU_STEP_32000):
            return ACCU_RET_INVALID_STEP
        minstep = accu.minstep & 0xFFFFFFFF
        for step in range(maxstep, ACCU_STEP_1000 - 1, -1):
            if minstep > step:
                return ACCU_RET_INVALID_STEP
            if step == ACCU_STEP_1000:
                count = rest
                rest = 0
            else:
                div = ACCU_STEP[step] // 1000
                count = rest // div
                rest = rest % div
            e("step=%d,count=%d,rest=%d\n" % (step, count, rest))
            rc, t = self._set_poly(accu, count, step, t)
            if rc != ACCU_RET_OK:
                return rc
            if rest == 0:
                return ACCU_RET_OK
        return ACCU_RET_OK  # not reached: stage 1000 leaves no rest

    # -- evaluation ----------------------------------------------------------

    def poly_f(self, A, B, C, t):
        p = B * t
        q = p + C
        r = A * t
        s = r * t
        ret = q + s
        self.out.e("poly(t=%s)=%s\n" % (fg(t), fg(ret)))
        return ret

    def _poly_values(self, accu):
        for i in range(accu.poly_no):
            p = accu.poly[i]
            p.value0 = self.poly_f(accu.A, accu.B, accu.C, p.t0)
            p.value1 = self.poly_f(accu.A, accu.B, accu.C, p.t1)
            p.A = accu.A
            p.B = ((accu.A + accu.A) * p.t0) + accu.B
            p.C = p.value0
            # a value that is not a number passes no range test
            if p.value0 != p.value0 or p.value1 != p.value1:
                return ACCU_RET_WRONG_PARAM
            if accu.sign_type == ACCU_UNSIGNED:
                if p.value0 < ACCU_CMP_0_D or p.value1 < ACCU_CMP_0_D:
                    return ACCU_RET_INVALID_POLY_RANGE_LOW
            if abs(p.value0) > accu.value_max or \
                    abs(p.value1) > accu.value_max or \
                    abs(p.value0) > accu.range or \
                    abs(p.value1) > accu.range:
                return ACCU_RET_INVALID_POLY_RANGE_HIGH
        return ACCU_RET_OK

    # -- 16-bit reduction (returns r as signed int, field pattern, shift) ---

    @staticmethod
    def _bit16cpy64(v, pos):
        v &= M64
        if pos == 64:
            # the carry of 0x7FFF at the top of the window: 2^63 = 0x4000 << 49
            return 0x4000
        return (v >> (pos - 15)) & 0xFFFF

    @classmethod
    def _round_down(cls, u, i):
        L = i - 15
        f = u & ((M64 << L) & M64)
        return f, cls._bit16cpy64(u, i), L

    @classmethod
    def _round_up_pos(cls, u, i):
        L = i - 15
        f = u & ((M64 << L) & M64)
        r = (f + (1 << L)) & M64
        if (r >> i) & 1:
            return r, cls._bit16cpy64(r, i + 1), L + 1
        return r, cls._bit16cpy64(r, i), L

    @classmethod
    def _round_up_neg(cls, u, i):
        L = i - 15
        f = u & ((M64 << L) & M64)
        r = (f + (1 << L)) & M64
        if (r >> (i - 1)) & 1:
            return r, cls._bit16cpy64(r, i - 1), L - 1
        return r, cls._bit16cpy64(r, i), L

    @classmethod
    def cut_precision16(cls, i64, prec):
        """Returns (r, field, shift); field/shift None when not written."""
        u = i64 & M64
        neg = bool(u & TWO63)
        i = 62
        if neg:
            while i >= 15 and (u >> i) & 1:
                i -= 1
        else:
            while i >= 15 and not (u >> i) & 1:
                i -= 1
        i += 1
        if i <= 15:
            return s64(u), cls._bit16cpy64(u, 15), 0
        if prec == ACCU_PREC_ZERO:
            r, m, s = cls._round_down(u, i)
        elif prec == ACCU_PREC_ROUND:
            zeropos = i - 16
            up = cls._round_up_neg if neg else cls._round_up_pos
            if not (u >> zeropos) & 1:
                r, m, s = cls._round_down(u, i)
            elif zeropos > 0 and u & ((1 << zeropos) - 1):
                r, m, s = up(u, i)
            else:
                lastbit = i - 15
                if (u >> lastbit) & 1:
                    r, m, s = up(u, i)
                else:
                    r, m, s = cls._round_down(u, i)
        else:
            return 0, None, None
        return s64(r), m, s

    @staticmethod
    def _convert_fg(field, shift):
        return s64(s16(field) << shift)

    def _reduce_into(self, p, which, v, prec):
        """Reduces v into the fragment's a or b field; returns (r, shift)."""
        r, m, s = self.cut_precision16(v, prec)
        if m is None:
            return r, (p.shift_a if which == 'a' else p.shift_b)
        if which == 'a':
            p.a, p.shift_a = s16(m), s
        else:
            p.b, p.shift_b = s16(m), s
        return r, s

    # -- digitizing ----------------------------------------------------------

    @staticmethod
    def poly_d(a, bb, c, n):
        return s64(c + (n // 2) * (n * a + 2 * bb - a))

    @staticmethod
    def poly_ud(a, bb, c, n):
        return u64(c + (n * a + 2 * bb - a) * (n // 2))

    @staticmethod
    def _delta_b(delta, N, a, bb):
        if bb <= 1:
            return 0
        rat = abs(cdiv(a, bb))
        return cdiv(delta, N + rat * N * (N - 1) // 2)

    @staticmethod
    def _delta_a(delta, N, a, bb):
        if a <= 1:
            return 0
        rat = abs(cdiv(bb, a))
        return cdiv(delta, N * (N - 1) // 2 + N * rat)

    @staticmethod
    def _coef64(x):
        """Step coefficient to signed 64 bits; None when out of range."""
        if not (-9223372036854775808.0 <= x < 9223372036854775808.0):
            return None
        return int(x)

    @staticmethod
    def _val64(x):
        """Value to signed 64 bits, saturating at the top."""
        if x >= 9223372036854775808.0:
            return TWO63 - 1
        if x < -9223372036854775808.0:      # not reached for tested values
            return -TWO63
        return int(x)

    @staticmethod
    def _uval64(x):
        """Value to unsigned 64 bits, saturating at the top."""
        if x >= 18446744073709551616.0:
            return M64
        if not x > -1.0:                     # not reached for tested values
            return 0
        return int(x)

    def _digitize(self, accu, p):
        e = self.out.e
        prec = accu.prec
        N = ACCU_STEP[p.stepnumber]
        h = p.step_sec
        A, B, C = p.A, p.B, p.C
        af = ((A + A) * h) * h
        bf = (A * h) * h + B * h
        cf = C
        scale = SCALE_D
        if accu.sign_type == ACCU_SIGNED:
            rangef = accu.range + accu.range
            ad = self._coef64(scale * (af / rangef))
            if ad is None:
                return ACCU_RET_INVALID_POLY_RANGE_HIGH
            bd = self._coef64(scale * (bf / rangef))
            if bd is None:
                return ACCU_RET_INVALID_POLY_RANGE_HIGH
            cd = self._val64(scale * (cf / rangef))
            e("scaled: ad=%s,bd=%s,cd=%s\n" % (hx(ad), hx(bd), hx(cd)))
            p.value1d = self._val64(scale * (p.value1 / rangef))
            add, sa = self._reduce_into(p, 'a', ad, prec)
            bdd, sb = self._reduce_into(p, 'b', bd, prec)
            # a carry to 2^63 (shift 49) has no 64-bit representation
            if sa == 49 or sb == 49:
                return ACCU_RET_INVALID_POLY_RANGE_HIGH
            e("add=%s,bdd=%s\n" % (hx(add), hx(bdd)))
            cdd = s64(cd & 0xFFFFFFFF00000000)
            p.c = cdd >> 32
            self._fg_check(p, add, bdd)
            p.valuedd = self.poly_d(add, bdd, cdd, N)
            p.deviation1dd = s64(p.value1d - p.valuedd)
            e("value1d=%s,valuedd=%s\n" % (hx(p.value1d), hx(p.valuedd)))
            p.valuedf = (float(p.value1d) * rangef) / scale
            p.valueddf = (float(p.valuedd) * rangef) / scale
            if accu.corr == ACCU_CORR_AANDB:
                rc = self._correct(accu, p, add, bdd, cdd, N, rangef, False)
                if rc:
                    return rc
        elif accu.sign_type == ACCU_UNSIGNED:
            rangef = accu.range
            ad = self._coef64(scale * (af / rangef))
            if ad is None:
                return ACCU_RET_INVALID_POLY_RANGE_HIGH
            bd = self._coef64(scale * (bf / rangef))
            if bd is None:
                return ACCU_RET_INVALID_POLY_RANGE_HIGH
            ucd = self._uval64(scale * (cf / rangef))
            p.uvalue1d = self._uval64(scale * (p.value1 / rangef))
            add, sa = self._reduce_into(p, 'a', ad, prec)
            bdd, sb = self._reduce_into(p, 'b', bd, prec)
            # a carry to 2^63 (shift 49) has no 64-bit representation
            if sa == 49 or sb == 49:
                return ACCU_RET_INVALID_POLY_RANGE_HIGH
            ucdd = ucd & 0xFFFFFFFF00000000
            p.c = s32(ucdd >> 32)
            e("add=%s,ad=%s\n" % (hx(add), hx(ad)))
            e("bdd=%s,bd=%s\n" % (hx(bdd), hx(bd)))
            e("cdd=%s,cd=%s\n" % (hx(ucdd), hx(ucd)))
            self._fg_check(p, add, bdd)
            p.uvaluedd = self.poly_ud(add, bdd, ucdd, N)
            e("value1d=%s,valuedd=%s\n" % (hx(p.uvalue1d), hx(p.uvaluedd)))
            p.deviation1dd = s64(p.uvalue1d - p.uvaluedd)
            p.valuedf = (rangef / scale) * float(p.uvalue1d)
            p.valueddf = (rangef / scale) * float(p.uvaluedd)
            if accu.corr == ACCU_CORR_AANDB:
                rc = self._correct(accu, p, add, bdd, ucdd, N, rangef, True)
                if rc:
                    return rc
        else:
            return ACCU_RET_INVALID_SIGN
        p.deviationf = p.value1 - p.valueddf
        return self._span_exit(p, accu.sign_type == ACCU_UNSIGNED)

    def _span_exit(self, p, unsigned):
        """The generator's accumulator, unwrapped, over the fragment's steps
        0..N must stay in its 64-bit span, or it wraps around. It is a
        parabola in the step number: its extremes lie at 0, at N and at the
        two steps around its vertex 1/2 - b/a."""
        N = ACCU_STEP[p.stepnumber]
        a = self._convert_fg(p.a, p.shift_a)
        bb = self._convert_fg(p.b, p.shift_b)
        c = (p.c & 0xFFFFFFFF) << 32 if unsigned else p.c << 32
        steps = {0, N}
        if a != 0:
            v = (a - 2 * bb) // (2 * a)
            steps |= {v, v + 1}
        values = [c + n * bb + a * n * (n - 1) // 2 for n in steps if 0 <= n <= N]
        low, high = (0, 2**64 - 1) if unsigned else (-2**63, 2**63 - 1)
        if unsigned and min(values) < low:
            return ACCU_RET_INVALID_POLY_RANGE_LOW
        if min(values) < low or max(values) > high:
            return ACCU_RET_INVALID_POLY_RANGE_HIGH
        return ACCU_RET_OK

    def _fg_check(self, p, add, bdd):
        addfg = self._convert_fg(p.a, p.shift_a)
        bddfg = self._convert_fg(p.b, p.shift_b)
        if addfg != add:
            self.out.e("addfg=%s,add=%s\n" % (hx(addfg), hx(add)))
        if bddfg != bdd:
            self.out.e("bddfg=%s,bdd=%s\n" % (hx(bddfg), hx(bdd)))

    def _correct(self, accu, p, add, bdd, cdd, N, rangef, unsigned):
        prec = accu.prec
        p.bcd = s64(bdd + self._delta_b(p.deviation1dd, N, add, bdd))
        p.bcdd, sb = self._reduce_into(p, 'b', p.bcd, prec)
        p.acd = s64(add + self._delta_a(p.deviation1dd, N, add, bdd))
        p.acdd, sa = self._reduce_into(p, 'a', p.acd, prec)
        if sa == 49 or sb == 49:
            return ACCU_RET_INVALID_POLY_RANGE_HIGH
        if unsigned:
            p.uvaluecdd = self.poly_ud(p.acdd, p.bcdd, cdd, N)
            p.deviation1cd = s64(p.uvalue1d - p.uvaluecdd)
            p.valuecddf = (float(p.uvaluecdd) * rangef) / SCALE_D
        else:
            p.valuecdd = self.poly_d(p.acdd, p.bcdd, cdd, N)
            p.deviation1cd = s64(p.value1d - p.valuecdd)
            p.valuecddf = (float(p.valuecdd) * rangef) / SCALE_D
        p.deviationcf = p.value1 - p.valuecddf
        return ACCU_RET_OK

    def accu_poly(self, accu, t_min, t_max, A, B, C):
        """(rc, poly_no); the fragments are accu.poly[0:poly_no]."""
        if accu is None:
            return ACCU_RET_NULL_ACCU, None
        if accu.magic != ACCU_MAGIC or accu.done == 0:
            return ACCU_RET_INVALID_ACCU, None
        accu.A, accu.B, accu.C = A, B, C
        accu.t_min, accu.t_max = t_min, t_max
        accu.poly_no = 0
        rc, msec = self._sec2msec(t_min, t_max)
        if rc:
            return rc, None
        rc = self._msec2polyfracs(accu, msec)
        if rc:
            return rc, None
        rc = self._poly_values(accu)
        if rc:
            return rc, None
        for i in range(accu.poly_no):
            rc = self._digitize(accu, accu.poly[i])
            if rc:
                return rc, None
        return ACCU_RET_OK, accu.poly_no

    # -- deviation search and dump -------------------------------------------

    def accu_find_max_deviation(self, accu, poly_no, dev):
        for i in range(poly_no):
            p = accu.poly[i]
            self.out.e("poly(%d): corrected dev=%s, f=%s\n"
                       % (i, hx(p.deviation1cd), fg(p.deviationcf)))
            if p.deviation1cd > dev:
                dev = p.deviation1cd
        return dev

    @staticmethod
    def accu_find_min_deviation(accu, poly_no, dev):
        for i in range(poly_no):
            if accu.poly[i].deviation1cd < dev:
                dev = accu.poly[i].deviation1cd
        return dev

    @staticmethod
    def accu_dump(write, accu):
        w = write
        dash55 = '-' * 55 + '\n'
        w(dash55 + 'ACCU\n' + dash55)
        w("Signedness=%s,range=%s,value_max=%s\n"
          % (ACCU_SIGNEDNESS[accu.sign_type], fg(accu.range),
             fg(accu.value_max)))
        w("Polynom: A=%s,B=%s,C=%s,tmin=%s,tmax=%s\n"
          % (fg(accu.A), fg(accu.B), fg(accu.C), fg(accu.t_min),
             fg(accu.t_max)))
        w("Count of fragments: %d\n" % accu.poly_no)
        w('-' * 22 + '\n')
        block = ("value1-digitized-64-bit-precision    =%d\n"
                 "value1-digitized-16-bit-precision    =%d\n"
                 "value1-digitized-16-bit-precision(32)=%d\n"
                 "value1-digitized-deviation           =%s\n"
                 "value1-digitized-deviation           =--------\n")
        for i in range(accu.poly_no):
            p = accu.poly[i]
            w('-' * 17 + '\n' + 'Fragment data\n' + 'Fragment No. %03d\n' % i)
            w("a=%04X,shifta=%d,b=%04X,shiftb=%d,c=%X,steps=%d,frequency=%s\n"
              % (p.a & 0xFFFF, p.shift_a, p.b & 0xFFFF, p.shift_b,
                 p.c & M32, ACCU_STEP[p.stepnumber],
                 fg(ACCU_STEP_SEC[p.frequency])))
            w("step_sec=%s,t0=%s,t1=%s,value0=%s,value1=%s,A=%s,B=%s,C=%s\n"
              % tuple(fg(x) for x in (p.step_sec, p.t0, p.t1, p.value0,
                                      p.value1, p.A, p.B, p.C)))
            mask = 0xFFFFFFFF00000000
            if accu.sign_type == ACCU_SIGNED:
                first, dd = p.value1d, p.valuedd
                cfirst, cdd = p.value1d, p.valuecdd
                div = 2 * accu.range
            else:
                first, dd = p.uvalue1d, p.uvaluedd
                cfirst, cdd = p.uvalue1d, p.uvaluecdd
                div = accu.range
            w(block % (s64(first), s64(dd), s64(dd & mask),
                       hx(p.deviation1dd)))
            if accu.corr == ACCU_CORR_AANDB:
                w("corrected values\n")
                w(block % (s64(cfirst), s64(cdd), s64(cdd & mask),
                           hx(p.deviation1cd)))
            w("value1-double-64-bit-precision=%s\n"
              "value1-double-16-bit-deviation=%s\n"
              "value1-double-16-bit-rel-deviation=%s\n"
              % (ff10(p.value1), ff10(p.deviationf),
                 ff10(p.deviationf / abs(div))))
        return 0


# ---------------------------------------------------------------------------
# command-line front end
# ---------------------------------------------------------------------------

USAGE = (
    "travok\n"
    "prompts to stdout FG coefficient data converted from double polynomes\n"
    "\n"
    "Usage:\n"
    "travok [OPTIONS] file\n"
    "OPTIONS:\n"
    "-h                : help\n"
    "-s                : convert input to SI units\n"
    "-z                : zero coefficients; default is round\n"
    "-n                : no correction; default is correct a and b\n"
    "-d                : output is decimal; default is hexadecimal\n"
    "-i <intervall>    : max intervall length for fragmentation in ms "
    "(1,2,4,8,16,32)\n"
    "-t <signedness>   : SIGNED, UNSIGNED accu interface\n"
    "-m <maxvalue>     : allowed maximal value of output as double\n"
    "-r <range>        : positive range of output: [0,range] or "
    "[-range,+range]\n"
    "-f <file>         : polynome input file\n")

FMT_HEX = 'hex'
FMT_DEC = 'dec'

INTERVALS = {1: ACCU_STEP_1000, 2: ACCU_STEP_2000, 4: ACCU_STEP_4000,
             8: ACCU_STEP_8000, 16: ACCU_STEP_16000, 32: ACCU_STEP_32000}


class Exit(Exception):
    def __init__(self, status):
        Exception.__init__(self, status)
        self.status = status


class Settings:
    def __init__(self):
        self.sign = ACCU_SIGNED
        self.prec = ACCU_PREC_ROUND
        self.corr = ACCU_CORR_AANDB
        self.range = -1.0
        self.maxv = -1.0
        self.scaleSI = 0
        self.format = FMT_HEX
        self.intervall = ACCU_STEP_32000
        self.file = None


def _strnicmp3(arg, word):
    for k in range(3):
        c1 = _lower(arg[k]) if k < len(arg) else 0
        c2 = _lower(word[k])
        if c1 != c2:
            return False
        if c1 == 0:
            return True
    return True


def parse_arg(argv, out, prog):
    d = Settings()

    def fail(msg, status):
        out.e(msg)
        out.e(USAGE)
        raise Exit(status)

    g = GetOpt(argv, b"ahszndt:m:r:i:f:", out, prog)
    while True:
        c = g.next()
        if c is None:
            break
        arg = g.optarg
        if c == 'h':
            out.e(USAGE)
            raise Exit(0)
        elif c == 's':
            d.scaleSI = 1
        elif c == 'z':
            d.prec = ACCU_PREC_ZERO
        elif c == 'n':
            d.corr = ACCU_CORR_NONE
        elif c == 'd':
            d.format = FMT_DEC
        elif c == 'i':
            v, ok = strtol10(arg)
            if not ok or v not in INTERVALS:
                fail(b"wrong intervall value: " + arg + b"\n", 1)
            d.intervall = INTERVALS[v]
        elif c == 't':
            if _strnicmp3(arg, b"SIGNED"):
                d.sign = ACCU_SIGNED
            elif _strnicmp3(arg, b"UNSIGNED"):
                d.sign = ACCU_UNSIGNED
            else:
                fail(b"wrong signedness: " + arg + b"\n", 1)
        elif c in ('m', 'r'):
            v, end = strtod(arg)
            if end == 0:
                fail(b"wrong maximal value: " + arg + b"\n", 1)
            if c == 'm':
                d.maxv = v
            else:
                d.range = v
        elif c == 'f':
            if arg == b'':
                fail(b"wrong input file: \n", 1)
            d.file = arg
        else:   # 'a', an unknown letter, or a missing argument
            out.e(USAGE)
            raise Exit(2)
    if d.file is None:
        fail(b"missing input file: (null)\n", 1)
    return d


def poly_out(out, d, accu, poly_no):
    for i in range(poly_no):
        p = accu.poly[i]
        if d.format == FMT_HEX:
            out.o("0X%04X %3d 0X%04X %3d 0X%08X %d %d\n"
                  % (p.a & 0xFFFF, p.shift_a, p.b & 0xFFFF, p.shift_b,
                     p.c & M32, p.stepnumber, p.frequency))
        else:
            out.o("%d %d %d %d %d %d %d\n"
                  % (s16(p.a), p.shift_a, s16(p.b), p.shift_b, s32(p.c),
                     p.stepnumber, p.frequency))


def _read_file(path):
    """(data, None) or (None, ('open'|'read', errno))."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError as ex:
        return None, ('open', ex.errno)
    try:
        chunks = []
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
        return b''.join(chunks), None
    except OSError as ex:
        return None, ('read', ex.errno)
    finally:
        os.close(fd)


def proc_file(d, out):
    """Returns the exit status of the run."""
    path = d.file
    e = out.e
    eng = Engine(out)
    accu = AccuData()
    data, err = _read_file(path)
    if err is not None and err[0] == 'open':
        e(b"error opening " + path + b", " + b(os.strerror(err[1])) + b"\n")
        return 1
    if b"nonsi." in path:
        d.scaleSI = 1
    if err is not None:
        e(b"error reading " + path + b", " + b(os.strerror(err[1])) + b"\n")
        return 1
    st = ScanStream(data)

    n, v = fscanf(st, "%*s%*s : %lf\n")
    if n != 1:
        e(b"invalid header in line 1 of " + path +
          b": expected two words, a colon and a number\n")
        return 1
    minv = v[0]
    n, v = fscanf(st, "%*s%*s : %lf\n")
    if n != 1:
        e(b"invalid header in line 2 of " + path +
          b": expected two words, a colon and a number\n")
        return 1
    maxv = v[0]
    e("Lower: %s, Upper: %s\n" % (fg(minv), fg(maxv)))
    if d.maxv < 0:
        d.maxv = abs(maxv) + abs(maxv) / 101.0
    if d.range < 0:
        d.range = abs(maxv) + abs(maxv) / 100.0
    e("maxv=%s,range=%s\n" % (fg(d.maxv), fg(d.range)))
    rc = eng.accu_init(accu, d.range, d.maxv, d.sign)
    e("accu_init()=%d,%s\n" % (rc, accu_strerror(rc)))
    if rc != ACCU_RET_OK:
        return 1
    eng.accu_prec_set(accu, d.prec)
    eng.accu_corr_set(accu, d.corr)
    eng.accu_maxstep_set(accu, d.intervall)

    n, _ = fscanf(st, "%*s\n")
    if n == -1:
        e(b"invalid header in line 3 of " + path + b": expected one word\n")
        return 1
    line = 3
    maxdev = 0
    mindev = 0
    linedev = 0
    tmindev = 0.0
    tmaxdev = 0.0
    while True:
        clean_end = st.remaining() == 0
        n, v = fscanf(st, "[%lf,%lf,%lf,%lf,%lf]%*s\n")
        # A record whose word is a record lost its word: the record it
        # swallowed would be lost, so reading stops at it.
        if n < 5 or st.skipped_first == ord('['):
            e("invalid input in line %d or end of input\n" % line)
            return 0 if clean_end and n < 5 else 1
        tmin, tmax, C, B, A = v
        line += 1
        if d.scaleSI == 1:
            A = A * 1e12
            B = B * 1e6
            tmin = tmin / 1e6
            tmax = tmax / 1e6
        rc, poly_no = eng.accu_poly(accu, tmin, tmax, A, B, C)
        if rc != ACCU_RET_OK:
            e("invalid polynome in line %d: %s\n" % (line, accu_strerror(rc)))
            return 1
        oldmaxdev, oldmindev = maxdev, mindev
        maxdev = eng.accu_find_max_deviation(accu, poly_no, maxdev)
        mindev = eng.accu_find_min_deviation(accu, poly_no, mindev)
        if maxdev != oldmaxdev or mindev != oldmindev:
            linedev, tmindev, tmaxdev = line, tmin, tmax
        poly_out(out, d, accu, poly_no)
        e(b"file=" + path + b", maxdev=" + b(hx(maxdev)) + b", mindev=" +
          b(hx(mindev)) + b"\n")
        e(b"file=" + path + b", line=" + b("%d" % linedev) + b", tmindev=" +
          b(fg(tmindev)) + b", tmaxdev=" + b(fg(tmaxdev)) + b"\n")


def run_program(argv, out):
    """argv[0] is the program name; returns the exit status."""
    prog = argv[0] if argv else b''
    try:
        d = parse_arg(argv, out, prog)
    except Exit as ex:
        return ex.status
    return proc_file(d, out)


# ---------------------------------------------------------------------------
# engine driver mode
# ---------------------------------------------------------------------------

def parse_double(text):
    t = text.strip()
    low = t.lower()
    if low.startswith('0x') or low.startswith('-0x') or low.startswith('+0x'):
        return float.fromhex(t)
    return float(t)


_SIGNS = {'SIGNED': ACCU_SIGNED, 'UNSIGNED': ACCU_UNSIGNED}
_PRECS = {'ZERO': ACCU_PREC_ZERO, 'ROUND': ACCU_PREC_ROUND}
_CORRS = {'AORB': ACCU_CORR_AORB, 'AANDB': ACCU_CORR_AANDB,
          'NONE': ACCU_CORR_NONE}


def step_tag(count):
    return ACCU_STEP.index(count) if count in ACCU_STEP else 0xFFFFFFFF


def run_engine_dump(args, out):
    if len(args) != 12:
        out.e("usage: --engine-dump SIGN RANGE VALUE_MAX PREC CORR MAXSTEP "
              "MINSTEP TMIN TMAX A B C\n")
        return 2
    sign = _SIGNS[args[0]]
    rng, vmax = parse_double(args[1]), parse_double(args[2])
    prec = _PRECS[args[3]]
    corr = _CORRS[args[4]]
    maxstep, minstep = step_tag(int(args[5])), step_tag(int(args[6]))
    tmin, tmax, A, B, C = (parse_double(x) for x in args[7:12])
    eng = Engine(out)
    accu = AccuData()
    eng.accu_init(accu, rng, vmax, sign)
    eng.accu_prec_set(accu, prec)
    eng.accu_corr_set(accu, corr)
    eng.accu_maxstep_set(accu, maxstep)
    eng.accu_minstep_set(accu, minstep)
    rc, _ = eng.accu_poly(accu, tmin, tmax, A, B, C)
    if rc != ACCU_RET_OK:
        out.o("rc=%d\n" % rc)
        return 0
    eng.accu_dump(out.o, accu)
    return 0


# ---------------------------------------------------------------------------

def run(args):
    """Entry with the model's own argument list; returns (status, Out)."""
    out = Out()
    if args and args[0] == '--engine-dump':
        return run_engine_dump(list(args[1:]), out), out
    argv0 = 'travok'
    if len(args) >= 2 and args[0] == '--argv0':
        argv0 = args[1]
        args = args[2:]
    argv = [os.fsencode(a) if isinstance(a, str) else a
            for a in [argv0] + list(args)]
    return run_program(argv, out), out


def main():
    status, out = run(sys.argv[1:])
    sys.stdout.buffer.write(out.out)
    sys.stdout.buffer.flush()
    sys.stderr.buffer.write(out.err)
    sys.stderr.buffer.flush()
    return status


if __name__ == '__main__':
    sys.exit(main())
