#!/usr/bin/env bash
# Installs the Python package travok into a virtual environment (default
# .venv) made with the interpreter that has Debian's NumPy and pybind11:
# the first python3, then python3.N, along PATH that imports both, as the
# build picks it (the first python3 on PATH can be an interpreter of its own
# without Debian's packages). Nothing is downloaded.
#
#   bash scripts/python-venv.sh [VENV]
set -euo pipefail
venv=${1:-.venv}
cd "$(dirname "$0")/.."

python=
IFS=: read -ra dirs <<<"$PATH"
for name in python3 'python3.[0-9]*'; do
  for dir in "${dirs[@]}"; do
    for p in "${dir:-.}"/$name; do
      [ -x "$p" ] || continue
      if "$p" -c "import numpy, pybind11" 2>/dev/null; then
        python=$p
        break 3
      fi
    done
  done
done
if [ -z "$python" ]; then
  echo "no python3 on PATH imports numpy and pybind11: bash scripts/install-deps.sh" >&2
  exit 1
fi
echo "interpreter: $python" >&2
"$python" -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --quiet --no-index --no-build-isolation .
echo "installed: $("$venv/bin/python" -c 'import travok; print(travok.__file__)')" >&2
