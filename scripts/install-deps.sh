#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing
# travok need and that this machine lacks; does nothing when all are there.
# Called by the README's two commands and by CI.
set -euo pipefail

packages=(
  cmake g++ make pkg-config        # the build
  clang libclang-rt-14-dev         # sanitizer build and fuzzing
  libgtest-dev libbenchmark-dev    # tests and benchmarks
  libtomlplusplus-dev              # travok-design's descriptions, converter profiles (TOML)
  libgmp-dev                       # exact rationals: travok-check's verdict, travok-design's proof
  nlohmann-json3-dev libssl-dev    # record manifests: JSON, SHA-256 (libcrypto)
  python3-jsonschema               # the manifests and cycle.json checked against their schemas
  python3-mpmath                   # the played figure replayed in 40 digits by its test
  python3                          # test scripts and the model of the program
  python3-dev python3-pybind11 python3-numpy python3-pytest python3-matplotlib # the Python module
  python3-setuptools python3-wheel python3-build python3-venv python3-pip     # its wheel and pip
  gnuplot-nox                      # travok-check's plots
  man-db groff-base                # the man pages' test
  time                             # peak memory of the bad-input test
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Another package manager may hold apt's locks (a machine's own updates at
# boot): wait for it up to ten minutes instead of failing at once. The
# install waits through apt's own timeout; the lists' lock is tried again.
lock_wait=(-o DPkg::Lock::Timeout=600)
for attempt in $(seq 1 60); do
  if errors=$("${sudo[@]}" apt-get "${lock_wait[@]}" update -qq 2>&1 >/dev/null); then
    break
  fi
  echo "$errors" >&2
  # Any other failure is final.
  if [[ $errors != *"Could not get lock"* ]] || [ "$attempt" -eq 60 ]; then
    exit 1
  fi
  echo "apt's lists are locked by another package manager: trying again in 10 s" >&2
  sleep 10
done
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock_wait[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}" >&2
