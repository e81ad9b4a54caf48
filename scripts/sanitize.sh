#!/usr/bin/env bash
# Builds the whole test suite with a sanitizer and runs it:
#   scripts/sanitize.sh address|thread [--build-only]
#   address  AddressSanitizer + UndefinedBehaviorSanitizer, in build-address (which also holds
#            the libFuzzer targets, see scripts/fuzz.sh)
#   thread   ThreadSanitizer, in build-thread
# Every report stops its test process with an error, so the run fails on the first one.
# Reports that lie wholly inside JUCE are suppressed in tests/sanitizers/, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-}"
build_only="${2:-}"
case "$kind" in
    address) extra=(-DWHIRLIGANDER_BUILD_FUZZERS=ON) ;;
    thread)  extra=() ;;
    *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac

scripts/install-deps.sh
folder="build-$kind"

if [ ! -f "$folder/build.ninja" ]; then
    # -O1 with line tables only: readable stacks at a fraction of the compile time of -O2 -g.
    CC=clang CXX=clang++ cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
        -DWHIRLIGANDER_SANITIZER="$kind" -DWHIRLIGANDER_BUILD_BENCHMARKS=OFF "${extra[@]}"
fi

cmake --build "$folder" --parallel "$(nproc)"

if [ "$build_only" = "--build-only" ]; then
    exit 0
fi

# shellcheck source=scripts/sanitizer-env.sh
source scripts/sanitizer-env.sh

cd "$folder"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
