"""Shared fixtures of the module's tests: the programs to compare with and
polynomial files to feed both.

CTest passes the paths in the environment (python/CMakeLists.txt); by hand:
    PYTHONPATH=build/python TRAVOK_PROGRAM=build/travok python3 -m pytest python/tests
"""

import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("TRAVOK_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
BUILD_DIR = os.environ.get("TRAVOK_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "ramp.txt")


def program(variable, name):
    path = os.environ.get(variable, os.path.join(BUILD_DIR, name))
    if not os.access(path, os.X_OK):
        pytest.fail("%s not found: build it, or set %s" % (path, variable))
    return path


@pytest.fixture(scope="session")
def travok_program():
    return program("TRAVOK_PROGRAM", "travok")


@pytest.fixture(scope="session")
def travok_check_program():
    return program("TRAVOK_CHECK_PROGRAM", "travok-check")


@pytest.fixture(scope="session")
def travok_design_program():
    return program("TRAVOK_DESIGN_PROGRAM", "travok-design")


def run(argv, cwd=None):
    """(status, stdout bytes, stderr bytes) of a program, both streams to files
    as when travok writes a ramp."""
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


def assert_same_lines(got, expected):
    """Text or lists of lines equal, else the first line that differs:
    pytest's own explanation of megabytes of text takes longer than the
    tests."""
    got_lines = got.splitlines(True) if isinstance(got, str) else list(got)
    expected_lines = expected.splitlines(True) if isinstance(expected, str) else list(expected)
    if got_lines == expected_lines:
        return
    for i, (g, e) in enumerate(zip(got_lines, expected_lines)):
        if g != e:
            break
    else:
        i = min(len(got_lines), len(expected_lines))
    pytest.fail("line %d of %d/%d differs: got %r, expected %r" % (
        i + 1, len(got_lines), len(expected_lines), got_lines[i] if i < len(got_lines) else None,
        expected_lines[i] if i < len(expected_lines) else None))


def write_file(path, lower, upper, records, word="ramp"):
    """A polynomial file: the header, then one record a line."""
    with open(path, "w") as f:
        f.write("Lower bound : %s\nUpper bound : %s\n%s\n" % (lower, upper, word))
        for r in records:
            f.write(r + "\n")
    return str(path)


def transform(src, dst, upper=None, record=None):
    """A copy of a polynomial file with another upper bound and each record's
    five numbers mapped by record(t_min, t_max, C, B, A)."""
    with open(src) as f:
        lines = f.read().splitlines()
    out = lines[:3]
    if upper is not None:
        out[1] = "Upper bound : %s" % upper
    for line in lines[3:]:
        inside, rest = line[1:].split("]", 1)
        values = [float(v) for v in inside.split(",")]
        out.append("[%s]%s" % (",".join("%.17g" % v for v in record(*values)), rest))
    with open(dst, "w") as f:
        f.write("\n".join(out) + "\n")
    return str(dst)


@pytest.fixture(scope="session")
def ramp_files(tmp_path_factory):
    """Polynomial files by name: the example ramp, and generated magnet cycles
    (bench/gen_ramps.py) as they are, shifted into [0, 200] for an unsigned
    interface, and in microsecond-based units, once in a path that says so."""
    d = tmp_path_factory.mktemp("ramps")
    generated = str(d / "gen.txt")
    subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "gen_ramps.py"), "40",
                    "--seed", "7", "-o", generated], check=True, stderr=subprocess.DEVNULL)
    longer = str(d / "gen300.txt")
    subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "gen_ramps.py"), "300",
                    "--seed", "11", "-o", longer], check=True, stderr=subprocess.DEVNULL)

    def microseconds(t0, t1, C, B, A):
        return t0 * 1e6, t1 * 1e6, C, B / 1e6, A / 1e12

    return {
        "example": EXAMPLE,
        "gen": generated,
        "gen300": longer,
        "gen_unsigned": transform(generated, d / "gen-unsigned.txt", upper=200,
                                  record=lambda t0, t1, C, B, A: (t0, t1, C + 100, B, A)),
        "gen_us": transform(generated, d / "gen-us.txt", record=microseconds),
        "gen_nonsi": transform(generated, d / "gen-nonsi.txt", record=microseconds),
    }
