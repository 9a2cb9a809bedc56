"""The package as pip users get it: a wheel built from the sources by
`python3 -m build --no-isolation --wheel` (setup.py drives the project's
CMake build), installed into a fresh virtual environment that sees the
system's NumPy, imported from outside the source tree, converting the
example as travok does."""

import os
import subprocess
import sys

from conftest import EXAMPLE, SOURCE_DIR, run


def test_wheel_in_a_virtual_environment(tmp_path, travok_program):
    build = tmp_path / "cmake"
    wheels = tmp_path / "wheels"
    env = dict(os.environ, TRAVOK_CMAKE_BUILD_DIR=str(build))
    env.pop("PYTHONPATH", None)
    made = subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel",
                           "--outdir", str(wheels), SOURCE_DIR], env=env, capture_output=True,
                          text=True)
    assert made.returncode == 0, made.stdout[-3000:] + made.stderr[-3000:]
    (wheel,) = wheels.glob("travok-*.whl")

    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, env=env)
    python = str(venv / "bin" / "python")
    installed = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps",
                                str(wheel)], env=env, capture_output=True, text=True)
    assert installed.returncode == 0, installed.stdout[-3000:] + installed.stderr[-3000:]

    code = ("import sys, travok; print(travok.__file__); "
            "sys.stdout.write(travok.record_lines(travok.convert(sys.argv[1]).fragments))")
    away = tmp_path / "elsewhere"
    away.mkdir()
    used = subprocess.run([python, "-c", code, EXAMPLE], cwd=away, env=env,
                          capture_output=True, text=True)
    assert used.returncode == 0, used.stderr
    where, lines = used.stdout.split("\n", 1)
    assert where.startswith(str(venv)), where
    status, out, _ = run([travok_program, "-f", EXAMPLE])
    assert (status, lines) == (0, out.decode())
    # Typed: the stubs and the marker came along.
    package = os.path.dirname(where)
    assert os.path.isfile(os.path.join(package, "py.typed"))
    assert os.path.isfile(os.path.join(package, "__init__.pyi"))
