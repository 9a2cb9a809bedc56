#!/usr/bin/env python3
"""Self-test of the travok reference model against known numbers.

Every expected value below is a reference number of the converter
(reduction table, fragmentation, evaluation, digitizing and correction
of known polynomials, record lines, usage text), follows from the
team's decisions on open points, or was produced by the real C
library (the fscanf table).  Ends with "N passed, M failed".
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import travok_model as m  # noqa: E402

RESULTS = [0, 0]


def check(label, got, want):
    if got == want:
        RESULTS[0] += 1
    else:
        RESULTS[1] += 1
        print("FAIL %s\n  got:  %r\n  want: %r" % (label, got, want))


def new_engine(rng=10.0, vmax=10.0, sign=m.ACCU_SIGNED, maxstep=None,
               minstep=None, prec=None):
    out = m.Out()
    eng = m.Engine(out)
    accu = m.AccuData()
    rc = eng.accu_init(accu, rng, vmax, sign)
    if maxstep is not None:
        eng.accu_maxstep_set(accu, maxstep)
    if minstep is not None:
        eng.accu_minstep_set(accu, minstep)
    if prec is not None:
        eng.accu_prec_set(accu, prec)
    return out, eng, accu, rc


def lines(out):
    return out.err.decode().splitlines()


# ---------------------------------------------------------------------------

def test_reduction_table():
    Z, R = m.ACCU_PREC_ZERO, m.ACCU_PREC_ROUND
    rows = [  # v, (zero m, s, r), (round m, s, r)
        (0, (0x0000, 0, 0), (0x0000, 0, 0)),
        (32767, (0x7FFF, 0, 32767), (0x7FFF, 0, 32767)),
        (-32768, (0x8000, 0, -32768), (0x8000, 0, -32768)),
        (-1, (0xFFFF, 0, -1), (0xFFFF, 0, -1)),
        (32768, (0x4000, 1, 32768), (0x4000, 1, 32768)),
        (32769, (0x4000, 1, 32768), (0x4000, 1, 32768)),
        (32771, (0x4001, 1, 32770), (0x4002, 1, 32772)),
        (65535, (0x7FFF, 1, 65534), (0x4000, 2, 65536)),
        (0x12345678, (0x48D1, 14, 0x12344000), (0x48D1, 14, 0x12344000)),
        (0x12346000, (0x48D1, 14, 0x12344000), (0x48D2, 14, 0x12348000)),
        (0x1234A000, (0x48D2, 14, 0x12348000), (0x48D2, 14, 0x12348000)),
        (0x10003000000, (0x4000, 26, 0x10000000000),
         (0x4001, 26, 0x10004000000)),
        (-32769, (0xBFFF, 1, -32770), (0x8000, 0, -32768)),
        (-32771, (0xBFFE, 1, -32772), (0xBFFE, 1, -32772)),
        (-0x12345678, (0xB72E, 14, -0x12348000), (0xB72F, 14, -0x12344000)),
        (-2 ** 40, (0x8000, 25, -2 ** 40), (0x8000, 25, -2 ** 40)),
        (2 ** 40, (0x4000, 26, 2 ** 40), (0x4000, 26, 2 ** 40)),
        (-2 ** 63, (0x8000, 48, -2 ** 63), (0x8000, 48, -2 ** 63)),
        (2 ** 63 - 1, (0x7FFF, 48, 0x7FFF000000000000), None),
    ]
    for v, zero, rnd in rows:
        for prec, want in ((Z, zero), (R, rnd)):
            if want is None:
                continue
            r, fld, s = m.Engine.cut_precision16(v, prec)
            check("reduce %#x prec %d" % (v, prec), (fld, s, r), want)
            # a second reduction reproduces the pair, _convert_fg gives r
            check("re-reduce %#x prec %d" % (v, prec),
                  m.Engine.cut_precision16(r, prec), (r, fld, s))
            check("convert_fg %#x prec %d" % (v, prec),
                  m.Engine._convert_fg(fld, s), r)
    # the carry to 2^63 in ROUND mode: field 0x4000, shift 49, 0x8000...0
    r, fld, s = m.Engine.cut_precision16(2 ** 63 - 1, R)
    check("reduce 2^63-1 round", (fld, s, r & m.M64),
          (0x4000, 49, 0x8000000000000000))
    check("convert_fg values",
          (m.Engine._convert_fg(16384, 26), m.Engine._convert_fg(-32768, 25),
           m.Engine._convert_fg(-1, 0)), (2 ** 40, -2 ** 40, -1))


def test_fragmentation_75ms():
    out, eng, accu, _ = new_engine(maxstep=m.ACCU_STEP_32000)
    accu.A, accu.B, accu.C = 0.0, 0.0, 0.0
    rc, msec = eng._sec2msec(0.0, 0.075)
    check("75 ms msec", (rc, msec), (0, 75))
    rc = eng._msec2polyfracs(accu, msec)
    check("75 ms rc/count", (rc, accu.poly_no), (0, 5))
    frags = [(p.stepnumber, p.t0, p.t1, p.frequency, p.step_sec)
             for p in accu.poly[:5]]
    check("75 ms fragments", frags, [
        (7, 0.0, 0.032, 6, 1e-06),
        (7, 0.032, 0.064, 6, 1e-06),
        (5, 0.064, 0.07200000000000001, 6, 1e-06),
        (3, 0.07200000000000001, 0.07400000000000001, 6, 1e-06),
        (2, 0.07400000000000001, 0.07500000000000001, 6, 1e-06)])
    E = "_set_poly: entry: poly_no=%d, count=%d,t=%s"
    L = "_set_poly: loop: poly_no=%d,count=%d,i=%d"
    X = "_set_poly: exit: poly_no=%d,t=%s"
    S = "step=%d,count=%d,rest=%d"
    want = ["count=0, rest=75", S % (7, 2, 11), E % (0, 2, '0'),
            L % (0, 2, 0), L % (1, 2, 1), X % (2, '0.064'), S % (6, 0, 11),
            E % (2, 0, '0.064'), X % (2, '0.064'), S % (5, 1, 3),
            E % (2, 1, '0.064'), L % (2, 1, 2), X % (3, '0.072'),
            S % (4, 0, 3), E % (3, 0, '0.072'), X % (3, '0.072'),
            S % (3, 1, 1), E % (3, 1, '0.072'), L % (3, 1, 3),
            X % (4, '0.074'), S % (2, 1, 0), E % (4, 1, '0.074'),
            L % (4, 1, 4), X % (5, '0.075')]
    check("75 ms lines", lines(out), want)
    check("75 ms line count", len(lines(out)), 24)


def test_sec2msec_and_capacity():
    s = m.Engine._sec2msec
    I = m.ACCU_RET_INVALID_INTERVALL
    cases = [((0.0, 0.0005), (0, 1)), ((0.0, 0.0004), (I, 0)),
             ((0.0, 0.0), (I, 0)), ((1.0, 0.5), (I, 0)),
             ((-1e-13, 0.001), (0, 1)), ((-1e-11, 0.001), (I, 0)),
             ((0.0, 0.0755), (0, 76)), ((1.0, 1.0755), (0, 75))]
    for args, want in cases:
        check("sec2msec %r" % (args,), s(*args), want)

    def frag(msec, maxstep=m.ACCU_STEP_32000, minstep=m.ACCU_STEP_1000):
        out, eng, accu, _ = new_engine()
        accu.maxstep, accu.minstep = maxstep, minstep
        rc = eng._msec2polyfracs(accu, msec)
        return rc, accu.poly_no, lines(out)

    rc, no, ln = frag(64)
    check("64 ms", (rc, no, any(x.startswith("step=6") for x in ln)),
          (0, 2, False))
    rc, no, ln = frag(1)
    check("1 ms stages", (rc, no, len([x for x in ln if x.startswith("step=")])),
          (0, 1, 6))
    check("3 ms at 1000", frag(3, m.ACCU_STEP_1000)[:2], (0, 3))
    check("maxstep 500", frag(3, m.ACCU_STEP_500),
          (m.ACCU_RET_INVALID_STEP, 0, ["count=0, rest=3"]))
    check("12 ms at 4000/4000",
          frag(12, m.ACCU_STEP_4000, m.ACCU_STEP_4000)[:2], (0, 3))
    check("13 ms at 4000/4000",
          frag(13, m.ACCU_STEP_4000, m.ACCU_STEP_4000)[:2],
          (m.ACCU_RET_INVALID_STEP, 3))
    check("2047*32 ms", frag(2047 * 32)[:2], (0, 2047))
    check("2047*32+1 ms", frag(2047 * 32 + 1)[:2],
          (m.ACCU_RET_INVALID_POLYNO, 2047))
    check("2048*32 ms", frag(2048 * 32)[:2], (m.ACCU_RET_INVALID_POLYNO, 0))


def test_evaluation():
    out, eng, accu, _ = new_engine(maxstep=m.ACCU_STEP_16000)
    rc, no = eng.accu_poly(accu, 0.0, 0.048, 1000.0, 0.5, -2.0)
    check("eval rc", (rc, no), (0, 3))
    check("eval value0", [p.value0 for p in accu.poly[:3]], [-2, -1.736, -0.96])
    check("eval value1", [p.value1 for p in accu.poly[:3]],
          [-1.736, -0.96, 0.3280000000000003])
    check("eval B", [p.B for p in accu.poly[:3]], [0.5, 32.5, 64.5])
    check("eval A/C", [(p.A, p.C) for p in accu.poly[:3]],
          [(1000, -2), (1000, -1.736), (1000, -0.96)])
    check("eval lines", [x for x in lines(out) if x.startswith("poly(")],
          ["poly(t=0)=-2", "poly(t=0.016)=-1.736", "poly(t=0.016)=-1.736",
           "poly(t=0.032)=-0.96", "poly(t=0.032)=-0.96",
           "poly(t=0.048)=0.328"])
    out, eng, accu, _ = new_engine(sign=m.ACCU_UNSIGNED,
                                   maxstep=m.ACCU_STEP_16000)
    rc, _ = eng.accu_poly(accu, 0.0, 0.048, 1000.0, 0.5, -2.0)
    check("eval unsigned low", (rc, [x for x in lines(out)
                                     if x.startswith("poly(")]),
          (m.ACCU_RET_INVALID_POLY_RANGE_LOW,
           ["poly(t=0)=-2", "poly(t=0.016)=-1.736"]))
    for vmax, want in ((1.5, m.ACCU_RET_INVALID_POLY_RANGE_HIGH), (2.0, 0)):
        out, eng, accu, _ = new_engine(vmax=vmax, maxstep=m.ACCU_STEP_16000)
        check("eval value_max %g" % vmax,
              eng.accu_poly(accu, 0.0, 0.048, 1000.0, 0.5, -2.0)[0], want)


def test_digitizing_16ms():
    out, eng, accu, _ = new_engine(maxstep=m.ACCU_STEP_16000)
    rc, no = eng.accu_poly(accu, 0.0, 0.016, 1000.0, 0.5, -2.0)
    p = accu.poly[0]
    check("digitize rc", (rc, no), (0, 1))
    check("digitize first stage", (
        p.value1d & m.M64, p.valuedd & m.M64, p.deviation1dd, p.valuedf,
        p.valueddf, p.deviationf), (
        0xE9C779A6B50B0F00, 0xE9C775E8F6400000, 4113484680960, -1.736,
        -1.7360044598490276, 4.459849027638185e-06))
    check("digitize lines", lines(out), [
        "count=0, rest=16", "step=6,count=1,rest=0",
        "_set_poly: entry: poly_no=0, count=1,t=0",
        "_set_poly: loop: poly_no=0,count=1,i=0",
        "_set_poly: exit: poly_no=1,t=0.016",
        "poly(t=0)=-2", "poly(t=0.016)=-1.736",
        "scaled: ad=000000006DF37F67,bd=0000006B96C42AA6,cd=E666666666666600",
        "add=000000006DF30000,bdd=0000006B97000000",
        "value1d=E9C779A6B50B0F00,valuedd=E9C775E8F6400000"])
    check("digitize step coefficients",
          (((1000.0 + 1000.0) * 1e-06) * 1e-06,
           (1000.0 * 1e-06) * 1e-06 + 0.5 * 1e-06),
          (2e-09, 5.009999999999999e-07))
    check("correction", (
        p.bcd, p.bcdd, p.b & 0xFFFF, p.shift_b, p.acd, p.acdd,
        p.a & 0xFFFF, p.shift_a, p.c & m.M32, p.valuecdd & m.M64,
        p.deviation1cd, p.valuecddf, p.deviationcf), (
        462351953080, 0x0000006BA6000000, 0x6BA6, 24, 1844672956,
        0x000000006DF30000, 0x6DF3, 16, 0xE6666666, 0xE9C7799276400000,
        86952840960, -1.7360000942744591, 9.42744591281297e-08))
    check("delta shares", (
        m.Engine._delta_b(4113484680960, 16000, 1844641792, 462094860288),
        m.Engine._delta_a(4113484680960, 16000, 1844641792, 462094860288)),
        (257092792, 31164))
    # start value +2: cd signed and ucd/c unsigned
    out, eng, accu, _ = new_engine(maxstep=m.ACCU_STEP_16000)
    eng.accu_poly(accu, 0.0, 0.016, 0.0, 0.0, 2.0)
    check("cd of +2", [x for x in lines(out) if x.startswith("scaled")][0]
          .split("cd=")[1], "1999999999999A00")
    out, eng, accu, _ = new_engine(sign=m.ACCU_UNSIGNED,
                                   maxstep=m.ACCU_STEP_16000)
    eng.accu_poly(accu, 0.0, 0.016, 0.0, 0.0, 2.0)
    check("ucd of +2", ([x for x in lines(out) if x.startswith("cdd=")][0],
                        accu.poly[0].c & m.M32),
          ("cdd=3333333300000000,cd=3333333333333400", 0x33333333))


def test_correction_cases():
    rows = [  # A, B: a, shift_a, b, shift_b, dev1dd, dev1cd
        (10.0, 39.75, (0x465F, 10, 0x42B1, 31, 17209647577600,
                       -17281154598400)),
        (0.01, 300.0, (0x480E, 0, 0x7DD4, 33, 35010411024768,
                       35010411024768)),
    ]
    for A, B, want in rows:
        out, eng, accu, _ = new_engine(maxstep=m.ACCU_STEP_16000)
        rc, _ = eng.accu_poly(accu, 0.0, 0.016, A, B, -2.0)
        p = accu.poly[0]
        check("correction A=%g B=%g" % (A, B),
              (rc, p.a & 0xFFFF, p.shift_a, p.b & 0xFFFF, p.shift_b,
               p.deviation1dd, p.deviation1cd), (0,) + want)
    # first reductions and shares of the two polynomials above
    check("overshoot first b/a", (
        m.Engine.cut_precision16(0x000021583FE8F32D, 2)[1:],
        m.Engine.cut_precision16(0x0000000001197998, 2)[1:]),
        ((0x42B0, 31), (0x465E, 10)))
    check("overshoot share b", m.Engine._delta_b(
        17209647577600, 16000, 0x1197800, 0x215800000000), 1075602973)
    check("large ratio shares", (
        m.Engine._delta_a(35010411024768, 16000, 18446, 0xFBA800000000),
        m.Engine._delta_b(35010411024768, 16000, 18446, 0xFBA800000000),
        abs(0xFBA800000000 // 18446)), (0, 2188150689, 15000486451))
    pd = m.Engine.poly_d
    check("poly_d", (pd(0, 0, 77, 16000), pd(0, 5, 77, 16000),
                     pd(2, 0, 77, 16000)),
          (77, 77 + 16000 * 5, 77 + 16000 * 15999))


def test_record_and_report_lines():
    accu = m.AccuData()
    p = accu.rec(0)
    p.a, p.shift_a, p.b, p.shift_b, p.c = 4660, 5, -2, 12, 65536
    p.stepnumber, p.frequency = 7, 6
    q = accu.rec(1)
    q.a, q.shift_a, q.b, q.shift_b, q.c = -32768, -100, 0, 0, -1
    for fmt, want in ((m.FMT_HEX, "0X1234   5 0XFFFE  12 0X00010000 7 6\n"
                                  "0X8000 -100 0X0000   0 0XFFFFFFFF 0 0\n"),
                      (m.FMT_DEC, "4660 5 -2 12 65536 7 6\n"
                                  "-32768 -100 0 0 -1 0 0\n")):
        d = m.Settings()
        d.format = fmt
        out = m.Out()
        m.poly_out(out, d, accu, 2)
        check("record lines %s" % fmt, out.out.decode(), want)
    p.deviation1cd, q.deviation1cd = -1, 255
    out = m.Out()
    dev = m.Engine(out).accu_find_max_deviation(accu, 2, 0)
    check("max deviation lines", (dev, lines(out)), (
        255, ["poly(0): corrected dev=FFFFFFFFFFFFFFFF, f=0",
              "poly(1): corrected dev=00000000000000FF, f=0"]))
    check("min deviation", m.Engine.accu_find_min_deviation(accu, 2, 0), -1)
    check("strerror", (m.accu_strerror(12), m.accu_strerror(13),
                       m.accu_strerror(0xFFFFFF)),
          ("Invalid maximal step tag", "Unknown error", "Unknown error"))


def test_init_and_setters():
    eng = m.Engine(m.Out())
    R = m.ACCU_RET_INVALID_RANGE_MAX
    for args, want in (((10.0, 10.0, 0), 0), ((10.0, 10.000001, 0), R),
                       ((1e-12, 1e-13, 0), R), ((0.0, 0.0, 0), R),
                       ((-1.0, -2.0, 1), R), ((0.0, 1.0, 5), 3)):
        check("accu_init %r" % (args,), eng.accu_init(m.AccuData(), *args),
              want)
    accu = m.AccuData()
    eng.accu_init(accu, 1.0, 1.0, 7)
    check("marked object", (accu.magic, accu.prec, accu.corr, accu.maxstep,
                            accu.minstep, eng.accu_poly(accu, 0, 1, 0, 0, 0)[0]),
          (m.ACCU_MAGIC, 2, 2, 6, 2, m.ACCU_RET_INVALID_ACCU))
    check("setter order", (m.Engine.accu_prec_set(None, m.ACCU_PREC_MAX),
                           m.Engine.accu_prec_set(None, m.ACCU_PREC_ZERO),
                           m.Engine.accu_maxstep_set(accu, m.ACCU_STEP_250),
                           m.Engine.accu_corr_set(accu, m.ACCU_CORR_AORB)),
          (8, 7, 12, 0))


def run_cli(args, files=None):
    """Runs the model's command line in a scratch directory."""
    with tempfile.TemporaryDirectory() as tmp:
        cwd = os.getcwd()
        os.chdir(tmp)
        try:
            for name, text in (files or {}).items():
                with open(name, 'w') as f:
                    f.write(text)
            status, out = m.run(['--argv0', './travok'] + args)
        finally:
            os.chdir(cwd)
    return status, out.out.decode(), out.err.decode()


def test_command_line():
    U = m.USAGE
    check("usage length", len(U), 677)
    rows = [
        ([], 1, "missing input file: (null)\n" + U),
        (['-i', '3', '-h'], 1, "wrong intervall value: 3\n" + U),
        (['-h', '-i', '3'], 0, U),
        (['-a'], 2, U),
        (['-x'], 2, "./travok: invalid option -- 'x'\n" + U),
        (['-f'], 2, "./travok: option requires an argument -- 'f'\n" + U),
        (['-t', 'si', '-f', 'p'], 1, "wrong signedness: si\n" + U),
        (['-r', 'abc'], 1, "wrong maximal value: abc\n" + U),
        (['-f', ''], 1, "wrong input file: \n" + U),
        (['file', '-f', 'p'], 1, "missing input file: (null)\n" + U),
        (['-i4x', '-tSig', '-tunsure', '-m', '-5', '-f', 'nofile'], 1,
         "error opening nofile, No such file or directory\n"),
    ]
    for args, status, err in rows:
        check("cli %r" % args, run_cli(args), (status, "", err))


HEAD = "Lower bound : -10\nUpper bound : 10\nword\n"
INIT = ("Lower: -10, Upper: 10\nmaxv=10.099,range=10.1\n"
        "accu_init()=0,OK\n")


def test_file_reading():
    st, out, err = run_cli(['-f', 'p'], {'p': HEAD})
    check("header only", (st, out, err),
          (0, "", INIT + "invalid input in line 3 or end of input\n"))
    st, out, err = run_cli(['-f', 'p'],
                           {'p': "a b : 0\nc d : -50\nw\n[0,0.001,0,0,0] w\n"})
    check("bounds from -50", err.splitlines()[:2],
          ["Lower: 0, Upper: -50", "maxv=%g,range=50.5" % (50 + 50 / 101.0)])
    st, out, err = run_cli(['-f', 'p'], {'p': HEAD + "[0 ,0.001,0,0,0] w\n"})
    check("blank before comma", (st, err.splitlines()[-1]),
          (1, "invalid input in line 3 or end of input"))
    recs = "[0,0.001,1,0,0] w\n[0,0.002,2,0,0] w\n[0,0.001,-1,0,0]"
    st, out, err = run_cli(['-f', 'p'], {'p': HEAD + recs})
    check("three records", (st, len(out.splitlines()), err.splitlines()[-1]),
          (0, 3, "invalid input in line 6 or end of input"))
    # a record without its word would swallow the next one: reading stops
    # at it, as at a record that does not match; the last record may end at
    # its bracket
    st, out, err = run_cli(['-f', 'p'], {'p': HEAD + "[0,0.001,1,0,0] w\n[0,0.001,1,0,0]\n"
                                         "[0,0.001,2,0,0]\n"})
    check("missing word", (st, len(out.splitlines()), err.splitlines()[-1]),
          (1, 1, "invalid input in line 4 or end of input"))
    st, out, err = run_cli(['-f', 'p'], {'p': HEAD + "[0,0.001,1,0,0] w [0,0.001,2,0,0]"})
    check("last record without its word", (st, len(out.splitlines()), err.splitlines()[-1]),
          (0, 2, "invalid input in line 5 or end of input"))
    # microsecond units: times / 1e6, B * 1e6, A * 1e12; line shows them
    st, out, err = run_cli(['-d', '-f', 'x.nonsi.p'],
                           {'x.nonsi.p': HEAD + "[0,2000,1,1e-4,1e-9] w\n"})
    check("nonsi conversion", [x for x in err.splitlines()
                               if x.startswith("poly(t=0.002)")],
          ["poly(t=0.002)=%g" % ((100.0 * 0.002 + 1) + (1000.0 * 0.002)
                                 * 0.002)])
    check("nonsi report", err.splitlines()[-2],
          "file=x.nonsi.p, line=4, tmindev=0, tmaxdev=0.002")
    st, out, err = run_cli(['-f', 'p'], {'p': "a b : 1\n"})
    check("bad header 2", (st, err),
          (1, "invalid header in line 2 of p: expected two words, "
              "a colon and a number\n"))
    st, out, err = run_cli(['-f', 'p'], {'p': HEAD + "[0,0.001,1,0,0] w\nEND"})
    check("text after the records", (st, err.splitlines()[-1]),
          (1, "invalid input in line 4 or end of input"))
    st, out, err = run_cli(['-f', 'p'], {'p': "a b : -10\nc d : 10\n \n"})
    check("no word line", (st, err), (1, INIT + "invalid header in line 3 "
                                          "of p: expected one word\n"))
    st, out, err = run_cli(['-f', '.'])
    check("directory", (st, err), (1, "error reading ., Is a directory\n"))
    st, out, err = run_cli(['-f', 'p'], {'p': HEAD + "[0,1,20,0,0] w\n"})
    check("record out of range", (st, err.splitlines()[-1]),
          (1, "invalid polynome in line 4: Invalid polynome range (high)"))
    st, out, err = run_cli(['-n', '-f', 'p'], {'p': HEAD + "[0,0.001,1,0,0]"})
    check("no correction report", err.splitlines()[-3:-1],
          ["file=p, maxdev=0000000000000000, mindev=0000000000000000",
           "file=p, line=0, tmindev=0, tmaxdev=0"])


def test_fscanf_table():
    # (format, input) -> (result, position after, values) from glibc 2.36
    R = "[%lf,%lf,%lf,%lf,%lf]%*s\n"
    H = "%*s%*s : %lf\n"
    rows = [
        (R, "[1e,2,3,4,5] w\n", 5, 15, [1.0, 2.0, 3.0, 4.0, 5.0]),
        (R, "[1e+,2,3,4,5] w\n", 5, 16, [1.0, 2.0, 3.0, 4.0, 5.0]),
        (R, "[0x1p,2,3,4,5] w\n", 5, 17, [1.0, 2.0, 3.0, 4.0, 5.0]),
        (R, "[nan(12),2,3,4,5] w\n", 1, 4, ['nan']),
        (R, "[infix,2,3,4,5] w\n", 0, 6, []),
        (R, "[infin,1,2,3,4]", 0, 7, []),
        (R, "[0x,1,2,3,4]\n", 0, 3, []),
        (R, "[0x.p1,1,2,3,4]", 1, 4, [0.0]),
        (R, "[00x1,1,2,3,4]", 1, 3, [0.0]),
        (R, "[0x1e+5,1,2,3,4]", 1, 5, [30.0]),
        (R, "[1.5.5,1,2,3,4]", 1, 4, [1.5]),
        (R, "[-nanx,1,2,3,4]", 1, 5, ['-nan']),
        (R, "[  +.5e-3,  -0X1.8P+1 ,1,2,3]", 2, 21, [0.0005, -3.0]),
        (R, "[inFINITY,1,2,3,4]", 5, 18, [float('inf'), 1.0, 2.0, 3.0, 4.0]),
        (R, "[infinity,-inf,NaN,-nan,1e400] w\n", 5, 33,
         [float('inf'), float('-inf'), 'nan', '-nan', float('inf')]),
        (R, "[1,2,3,4,5]a b", 5, 13, [1.0, 2.0, 3.0, 4.0, 5.0]),
        (R, "[1,2,3,4,5]    ", 5, 15, [1.0, 2.0, 3.0, 4.0, 5.0]),
        (H, "a b : 5", 1, 7, [5.0]),
        (H, "a b: 5", 0, 5, []),
        (H, "  ", -1, 2, []),
        ("%*s\n", "  ", -1, 2, []),
    ]

    def norm(v):
        if isinstance(v, float) and v != v:
            return '-nan' if m.fg(v) == '-nan' else 'nan'
        return v

    for fmt, text, ret, pos, vals in rows:
        st = m.ScanStream(text.encode())
        n, got = m.fscanf(st, fmt)
        check("fscanf %r" % text, (n, st.pos, [norm(v) for v in got]),
              (ret, pos, vals))


def test_dump():
    out, eng, accu, _ = new_engine()
    dump = []
    eng.accu_dump(dump.append, accu)
    check("dump without fragments", ''.join(dump).splitlines(), [
        '-' * 55, 'ACCU', '-' * 55, 'Signedness=SIGNED,range=10,value_max=10',
        'Polynom: A=0,B=0,C=0,tmin=0,tmax=0', 'Count of fragments: 0',
        '-' * 22])
    out, eng, accu, _ = new_engine(maxstep=m.ACCU_STEP_16000)
    eng.accu_poly(accu, 0.0, 0.016, 1000.0, 0.5, -2.0)
    dump = []
    eng.accu_dump(dump.append, accu)
    s = m.s64
    blk = ["value1-digitized-64-bit-precision    =%d",
           "value1-digitized-16-bit-precision    =%d",
           "value1-digitized-16-bit-precision(32)=%d",
           "value1-digitized-deviation           =%s",
           "value1-digitized-deviation           =--------"]

    def block(v1, vd, dev):
        vals = (s(v1), s(vd), s(vd & 0xFFFFFFFF00000000), '%016X' % dev)
        return [f % x for f, x in zip(blk, vals)] + [blk[4]]
    want = (['-' * 17, 'Fragment data', 'Fragment No. 000',
             'a=6DF3,shifta=16,b=6BA6,shiftb=24,c=E6666666,steps=16000,'
             'frequency=1e-06',
             'step_sec=1e-06,t0=0,t1=0.016,value0=-2,value1=-1.736,A=1000,'
             'B=0.5,C=-2'] +
            block(0xE9C779A6B50B0F00, 0xE9C775E8F6400000, 4113484680960) +
            ['corrected values'] +
            block(0xE9C779A6B50B0F00, 0xE9C7799276400000, 86952840960) +
            ['value1-double-64-bit-precision= -1.736000',
             'value1-double-16-bit-deviation=  0.000004',
             'value1-double-16-bit-rel-deviation=  0.000000'])
    check("dump of the 16 ms digitizing", ''.join(dump).splitlines()[7:],
          want)


def _spike(x, sign=m.ACCU_SIGNED, prec=m.ACCU_PREC_ROUND):
    """1 ms parabola whose first step is x of the signed 64-bit span."""
    half = 0.5 if sign == m.ACCU_UNSIGNED else 1.0
    B = x * half * 10.0 / (1e-6 * (1.0 - 1e-3))
    out, eng, accu, _ = new_engine(sign=sign, prec=prec)
    rc, _ = eng.accu_poly(accu, 0.0, 0.001, -B / 0.001, B, 2.0)
    return rc, lines(out)[-1].split('=')[0], accu


def test_team_decisions():
    eng = m.Engine(m.Out())
    nan, inf = float('nan'), float('inf')
    check("init refuses NaN and infinite range",
          [eng.accu_init(m.AccuData(), r, v, 0)
           for r, v in ((nan, 1.0), (1.0, nan), (inf, 1.0), (inf, inf))],
          [m.ACCU_RET_INVALID_RANGE_MAX] * 4)
    out, eng, accu, _ = new_engine()
    check("NaN value refused", eng.accu_poly(accu, 0, 0.001, 0, 0, nan)[0],
          m.ACCU_RET_WRONG_PARAM)
    H = m.ACCU_RET_INVALID_POLY_RANGE_HIGH
    # step coefficient at 2^63 or above: refused before the fragment's lines
    check("coefficient out of 64 bits", _spike(1.0)[:2], (H, 'poly(t'))
    check("unsigned coefficient out of 64 bits",
          _spike(1.0, m.ACCU_UNSIGNED)[:2], (H, 'poly(t'))
    # rounding carry to 2^63: in the first reduction, then in the correction
    check("carry in first reduction", _spike(0.99999)[:2], (H, 'scaled: ad'))
    check("carry in correction", _spike(0.99997)[:2], (H, 'value1d'))
    # truncated, the coefficient fits, but the curve peaks far above the range
    # in the middle of the fragment: the accumulator leaves its span
    check("no carry when truncating, but a wrap",
          _spike(0.99999, prec=m.ACCU_PREC_ZERO)[:2], (H, 'value1d'))
    # the peak of 11 halfway through a fragment whose ends are at 0, on a
    # range of 10.1: above +2^63 in the accumulator
    out, eng, accu, _ = new_engine(rng=10.1, vmax=10.099, maxstep=m.ACCU_STEP_32000)
    check("signed accumulator above its span inside a fragment",
          eng.accu_poly(accu, 0.0, 0.032, -42968.75, 1375.0, 0.0)[0], H)
    # the same peak kept just below the range stays
    out, eng, accu, _ = new_engine(rng=10.1, vmax=10.099, maxstep=m.ACCU_STEP_32000)
    check("peak inside the span",
          eng.accu_poly(accu, 0.0, 0.032, -39000.0, 1248.0, 0.0)[0], 0)
    # unsigned, starting at 0 and falling: below 0 at the first step
    out, eng, accu, _ = new_engine(sign=m.ACCU_UNSIGNED, maxstep=m.ACCU_STEP_32000)
    check("unsigned accumulator below 0",
          eng.accu_poly(accu, 0.0, 0.032, 9765.625, -312.5, 0.0)[0],
          m.ACCU_RET_INVALID_POLY_RANGE_LOW)
    # values at +range saturate
    out, eng, accu, _ = new_engine()
    eng.accu_poly(accu, 0, 0.001, 0.0, 0.0, 10.0)
    check("signed value at +range", (accu.poly[0].value1d, accu.poly[0].c),
          (2 ** 63 - 1, 0x7FFFFFFF))
    out, eng, accu, _ = new_engine(sign=m.ACCU_UNSIGNED)
    eng.accu_poly(accu, 0, 0.001, 0.0, 0.0, 10.0)
    check("unsigned value at range", (accu.poly[0].uvalue1d,
                                      accu.poly[0].c & m.M32),
          (2 ** 64 - 1, 0xFFFFFFFF))
    check("huge share denominators", (
        m.Engine._delta_b(2 ** 62, 32000, 2 ** 62, 2),
        m.Engine._delta_a(-2 ** 63, 32000, 2, 2 ** 62)), (0, 0))


def test_printf_nonfinite():
    check("%g of non-finite values", [m.fg(x) for x in (float('inf'), float('-inf'),
                                            float('nan'), -float('nan'),
                                            -0.0, 1e-5, 123456789.0)],
          ['inf', '-inf', 'nan', '-nan', '-0', '1e-05', '1.23457e+08'])
    check("%10f", (m.ff10(-1.736), m.ff10(-float('nan'))),
          (' -1.736000', '      -nan'))
    check("c_round halves", [m.c_round(x) for x in (0.5, -0.5, 2.5,
                                                    0.49999999999999994)],
          [1.0, -1.0, 3.0, 0.0])


def main():
    for name, fn in sorted(globals().items()):
        if name.startswith('test_') and callable(fn):
            fn()
    print("%d passed, %d failed" % tuple(RESULTS))
    return 0 if RESULTS[1] == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
