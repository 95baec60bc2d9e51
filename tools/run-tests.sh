#!/usr/bin/env bash
# Builds everything and runs every test: the main build, then the whole suite
# again under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

source tools/build-options.sh
sorvanta_configure -S . -B build "${SORVANTA_BUILD_OPTIONS[@]}" >/dev/null
cmake --build build -j"$JOBS"
ctest --test-dir build -j"$JOBS" --output-on-failure --timeout 600

# The sanitizer build leaves out the benchmarks. The system's font library
# keeps a small allocation for the life of the process; that one leak is
# suppressed, every other one fails the run.
sorvanta_configure -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVANTA_SANITIZE=ON -DSORVANTA_KERNEL_ONLY=OFF -DSORVANTA_BENCH=OFF -DSORVANTA_FUZZ=OFF >/dev/null
cmake --build build-asan -j"$JOBS"
# The leak checker of this toolchain can crash on its own at exit ("Tracer
# caught signal"), whatever the test did. Only a test whose output shows that
# crash is run once more; any other failure fails the run at once.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=build-asan/sanitizer-run.log
if ctest --test-dir build-asan -j"$JOBS" --output-on-failure --timeout 900 --output-log "$log"; then
  exit 0
fi
bash tools/retry-tracer-crashes.sh build-asan "$log"
