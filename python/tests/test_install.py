"""The package installed by cmake --install into a prefix, imported from
there and not from the build tree."""

import os
import re
import subprocess
import sys

from conftest import BUILD_DIR


def install_dir():
    """Where the package goes under the prefix: CTest says, else the cache."""
    if "TRAVOK_PYTHON_INSTALL_DIR" in os.environ:
        return os.environ["TRAVOK_PYTHON_INSTALL_DIR"]
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        return re.search(r"^TRAVOK_PYTHON_INSTALL_DIR:\w+=(.*)$", f.read(), re.M).group(1)


def test_import_from_an_installed_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    cmake = os.environ.get("CMAKE_COMMAND", "cmake")
    subprocess.run([cmake, "--install", BUILD_DIR, "--component", "python", "--prefix",
                    str(prefix)], check=True, capture_output=True)
    site = prefix / install_dir()
    code = ("import travok; print(travok.__file__); "
            "f = travok.Engine(10.0, longest_ms=16).digitize(0, 0.016, -2, 0.5, 1000); "
            "print(travok.record_lines(f), end='')")
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    env["PYTHONPATH"] = str(site)
    p = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True,
                       text=True)
    assert p.returncode == 0, p.stderr
    where, line = p.stdout.splitlines()
    assert where == str(site / "travok" / "__init__.py")
    assert line == "0X6DF3  16 0X6BA6  24 0XE6666666 6 6"


def test_install_dir_is_searched_by_the_interpreter():
    """Under its own prefix, or Debian's /usr/local, the interpreter finds the
    package without PYTHONPATH."""
    searched = [os.path.join(p, install_dir()) for p in (sys.prefix, "/usr/local")]
    assert any(d in sys.path for d in searched), (searched, sys.path)
