#!/usr/bin/env bash
# Builds the settings fuzz target with clang (installed with its fuzzing runtime when missing)
# and runs it for a bounded time:
#   fuzz-settings.sh [SECONDS]   (default 60); the corpus stays in build-fuzz/corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/deps.sh" clang libclang-rt-dev
seconds=${1:-60}
dir="$top/build-fuzz"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BENCH=OFF
fi
ninja -C "$dir" settings_fuzz
mkdir -p "$dir/corpus"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
"$dir/bin/settings_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$dir/corpus"
