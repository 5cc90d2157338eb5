#!/usr/bin/env bash
# Installs what is missing, builds the plain and the sanitizer configuration, runs all tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/deps.sh"
bash "$top/tools/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
bash "$top/tools/build.sh" "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
echo "== tests (plain)"
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)" || status=1
echo "== tests (address and undefined-behaviour sanitizers)"
ctest --test-dir "$top/build-asan" --output-on-failure -j "$(nproc)" || status=1
exit $status
