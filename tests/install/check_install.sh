#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses it as another project
# would: a C program compiled with pkg-config's flags, and a CMake project
# with find_package(travok) linking travok::travokDR. Both must print the
# parameter set of the example polynomial. A shared library must export the
# functions of its header and nothing else.
set -eu
build=$1
source_dir=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
test -x "$tmp/prefix/bin/travok"
libdir=$(dirname "$(find "$tmp/prefix" -name 'libtravokDR.*' | head -n 1)")
expect="a=0x6DF3 shift_a=16 b=0x6BA6 shift_b=24 c=0xE6666666 steps=6"
export LD_LIBRARY_PATH="$libdir"

shared=$(find "$libdir" -name 'libtravokDR.so*' -type f | head -n 1)
if [ -n "$shared" ]; then
  others=$(nm -D --defined-only "$shared" | awk '$2 ~ /^[TWDBR]$/ && $3 !~ /^accu_/ { print $3 }')
  if [ -n "$others" ]; then
    echo "the shared library exports more than its header:"; head -20 <<<"$others"; exit 1
  fi
  nm -D --defined-only "$shared" | grep -q ' T accu_poly$' || { echo "accu_poly not exported"; exit 1; }
fi

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046 # the flags are words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$source_dir/examples/engine_demo.c" \
  $(pkg-config --cflags --libs travok) -o "$tmp/demo_pc"
[ "$("$tmp/demo_pc" 2>/dev/null)" = "$expect" ] || { echo "pkg-config build printed something else"; exit 1; }

# The declarations added in 1.2, from C, with and without the static tier.
consumer_expect="limits 4 0
period 1000 ns
refused 5: the accumulator leaves its span above, fragment 0, t 0.016, value 11.0
fragment 1 of 2 from step 32000: 16000 steps, wraps 0
null object 7 7"
for tier in "" "-DACCU_STATIC_LINKING_ONLY"; do
  # shellcheck disable=SC2046 # the flags are words
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror $tier "$source_dir/tests/install/consumer.c" \
    $(pkg-config --cflags --libs travok) -o "$tmp/consumer_pc"
  [ "$("$tmp/consumer_pc")" = "$consumer_expect" ] ||
    { echo "the C consumer of 1.2 ($tier) printed:"; "$tmp/consumer_pc"; exit 1; }
done

mkdir "$tmp/consumer"
cat >"$tmp/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(consumer C CXX)
find_package(travok REQUIRED)
add_executable(demo "$source_dir/examples/engine_demo.c")
target_link_libraries(demo PRIVATE travok::travokDR)
set_target_properties(demo PROPERTIES LINKER_LANGUAGE CXX)
CMAKE
cmake -S "$tmp/consumer" -B "$tmp/consumer/build" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/consumer/build" >/dev/null
[ "$("$tmp/consumer/build/demo" 2>/dev/null)" = "$expect" ] || { echo "find_package build printed something else"; exit 1; }
echo "installed program, header, library${shared:+ (shared)}, CMake package and pkg-config file work"
