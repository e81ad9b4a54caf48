#!/usr/bin/env bash
# Configures (once) and builds everything (plug-in, tests, benchmarks) into ./build.
# Ninja re-runs CMake by itself when a CMake file or the source list changes; configuring
# again by hand would regenerate the embedded samples and relink everything.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build --parallel "$(nproc)"
