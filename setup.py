"""pip's entry to the Python package travok: `pip install --no-build-isolation .`
or `python3 -m build --no-isolation --wheel`.

The package is built by the project's one CMake build (python/CMakeLists.txt):
this file only configures it for the interpreter that runs pip, builds the
module's target and puts the package's files where setuptools packs them.
Nothing is downloaded: setuptools, pybind11 and NumPy come from the system
(on Debian: python3-setuptools, python3-wheel, python3-pybind11,
python3-numpy), and so do CMake and the compiler.

TRAVOK_CMAKE_BUILD_DIR chooses CMake's build folder (default: build-python
in the sources); TRAVOK_CMAKE_ARGS adds configure arguments.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
# CMake's build folder, with setuptools' own folders in it; they must exist
# before setuptools looks at them.
BUILD = os.path.abspath(os.environ.get("TRAVOK_CMAKE_BUILD_DIR") or
                        os.path.join(ROOT, "build-python"))
os.makedirs(os.path.join(BUILD, "setuptools"), exist_ok=True)


def version():
    """The engine header's version, as CMake's project() takes it."""
    with open(os.path.join(ROOT, "include", "travokDR.h")) as f:
        return re.search(r'#define ACCU_VERSION_STRING "([^"]+)"', f.read()).group(1)


class CMakeExtension(Extension):
    """The compiled part, travok._travok, made by CMake's target _travok."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = BUILD
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DTRAVOK_BUILD_TESTS=OFF", "-DTRAVOK_BUILD_PYTHON=ON",
                     "-DTRAVOK_PYTHON=" + sys.executable]
        configure += shlex.split(os.environ.get("TRAVOK_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "-j2", "--target", "_travok",
                        "travok_python_package"], check=True)
        built = os.path.join(build, "python", "travok")
        module = next(f for f in os.listdir(built) if f.startswith("_travok.") and f.endswith(".so"))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(built, module), target)


setup(
    name="travok",
    version=version(),
    description="Quadratic polynomials to the parameter sets of an accumulating function "
                "generator, checked step by step",
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["travok"],
    package_dir={"travok": "python/travok"},
    package_data={"travok": ["py.typed", "__init__.pyi"]},
    ext_modules=[CMakeExtension("travok._travok")],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own folders stay out of CMake's build folders.
    options={"build": {"build_base": os.path.join(BUILD, "setuptools")},
             "egg_info": {"egg_base": os.path.join(BUILD, "setuptools")}},
    zip_safe=False,
)
