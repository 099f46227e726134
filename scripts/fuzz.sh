#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang with AddressSanitizer and UBSan) and runs each
# one as a regression check: every input of fuzz/corpus/<name>/ and the test fixtures
# fuzz/fixture-seeds.txt lists for it, then FUZZ_RUNS new inputs (default 0: the test run only
# replays; set it to fuzz) from the fixed seed FUZZ_SEED (default 1). Any crash, sanitizer report,
# leak or time-out fails the run; the failing input is left in build-fuzz/fuzz-runs/<name>/. The
# corpus folders and fixtures in the repository are only read. fuzz/README.md says how to fuzz for
# longer.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stages.sh
runs="${FUZZ_RUNS:-0}"
seed="${FUZZ_SEED:-1}"

build_fuzzers() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
}
stage "fuzz: build" build_fuzzers

# A declared size may make a decoder ask for gigabytes. Such an allocation fails here at once, as
# it may on any machine, and the input must then be refused cleanly (under ASan it would otherwise
# take many seconds per input).
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=2048:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if command -v llvm-symbolizer-14 >/dev/null; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"
fi

run_fuzzers() {
  local corpus name fuzzer work count target file
  failed=()
  for corpus in fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    fuzzer="build-fuzz/fuzz/fuzz_${name}"
    work="build-fuzz/fuzz-runs/${name}"
    rm -rf "$work"
    mkdir -p "$work/new" "$work/fixture-seeds"
    # Seeds that are test fixtures stay in one place; a copy of the listed ones is read as a second
    # corpus folder.
    while read -r target file; do
      if [[ "$target" == "$name" ]]; then cp "$file" "$work/fixture-seeds/"; fi
    done < <(grep -v '^#' fuzz/fixture-seeds.txt)
    count=$(find "$corpus" "$work/fixture-seeds" -type f | wc -l)
    echo "== fuzz_${name}: ${count} corpus inputs, then ${runs} new ones"
    if ! "$fuzzer" -seed="$seed" -runs=$((count + runs)) -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/" \
        "$work/new" "$corpus" "$work/fixture-seeds" >"$work/log" 2>&1; then
      tail -n 60 "$work/log"
      echo "fuzz_${name} FAILED: see $work/log and the input saved in $work/"
      failed+=("$name")
    else
      grep -E '^stat::number_of_executed_units' "$work/log" || true
    fi
  done

  if [ "${#failed[@]}" -ne 0 ]; then
    echo "Fuzz regression check failed: ${failed[*]}"
    return 1
  fi
  echo "Fuzz regression check passed."
}
if [ "$runs" -gt 0 ]; then
  stage "fuzz: corpus and ${runs} new inputs each" run_fuzzers
else
  stage "fuzz: replay corpus" run_fuzzers
fi
