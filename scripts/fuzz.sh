#!/usr/bin/env bash
# Runs every fuzz target (one per reader of hostile input, tests/fuzz/), all at once:
#   scripts/fuzz.sh [SECONDS]      each target for SECONDS (default 60), growing its corpus in
#                                  build-address/fuzz-corpus/<target>
#   scripts/fuzz.sh --runs N       each target for N inputs from a fresh corpus with a fixed
#                                  seed, as CI does
# The targets are built with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-address (scripts/sanitize.sh). Every corpus starts from seeds made by the system's own
# writers. A crash, a hang of more than 10 s, a leak or a broken promise is a finding: its input
# is kept in build-address/fuzz-findings/<target>/ (to be added to tests/fuzz/regressions/
# <target>/ with its fix) and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(state loop_zip project_xml wav midi bindings settings controls commit_record)

if [ "${1:-}" = "--runs" ]; then
    limit=(-runs="${2:?number of inputs}" -seed=1)
    fresh=1
else
    limit=(-max_total_time="${1:-60}")
    fresh=0
fi

scripts/sanitize.sh address --build-only
# shellcheck source=scripts/sanitizer-env.sh
source scripts/sanitizer-env.sh

build="$PWD/build-address"
work="$build/fuzz"
mkdir -p "$work/logs"

# Whatever the readers write (the settings file, the log) goes to a home of their own.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

if [ "$fresh" = 1 ]; then
    rm -rf "$work/corpus"
fi

"$build/tests/fuzz/WhirliganderFuzzSeeds" "$work/corpus"

# The readers' recursion limits must hold on a small stack too, where a walk-around shows
# with inputs of the fuzzer's length.
ulimit -s 2048

pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/findings/$target"
    HOME="$home" "$build/tests/fuzz/fuzz_$target" "${limit[@]}" -max_len=16384 -timeout=10 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/findings/$target/" \
        "$work/corpus/$target" > "$work/logs/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/logs/$target.log" | grep -o '[0-9]*$' || true)"
        echo "fuzz $target: ${runs:-?} inputs, no finding"
    else
        failed=1
        echo "fuzz $target: FINDING (log: $work/logs/$target.log, input in $work/findings/$target/)"
        tail -n 40 "$work/logs/$target.log"
    fi
done

exit "$failed"
