#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each for SECONDS, JOBS at a time. A target fails on a crash, an input taking over a
# second, a leak, running out of memory or any sanitizer report; its input is kept in
# <build>/fuzz-findings/. Each target's corpus grows in <build>/fuzz-corpus/<target>, seeded from
# tests/fuzz/corpus/<target> and the program's own data files.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      FUZZ_BUILD=build-fuzz FUZZ_JOBS=2
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-30}
shift || true
BUILD=${FUZZ_BUILD:-build-fuzz}
JOBS=${FUZZ_JOBS:-2}
ALL=(unit_text touchstone factory_cal bands setup_file output_correction user_settings scpi)
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL[@]}")

GENERATOR=()
command -v ninja >/dev/null 2>&1 && GENERATOR=(-G Ninja)
LAUNCHER=()
command -v ccache >/dev/null 2>&1 && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1 with line tables: quick to build, and fast enough to run a few thousand inputs a second.
cmake -S . -B "$BUILD" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DXMU_FUZZ=ON -DXMU_BUILD_TESTS=OFF -DXMU_BUILD_BENCH=OFF \
  "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]/#/fuzz_}"

# Seeds beyond the committed ones: the program's data files of each kind.
seeds() {
  case "$1" in
    touchstone) ls examples/*.s[1-4]p ;;
    factory_cal) echo examples/factory_cal.txt ;;
    bands) ls src/bands/*.yaml src/factory_cal_file/data/*.yaml ;;
    scpi) echo src/simulated/user_cal.txt ;;
  esac
}

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen

run_one() {
  local target=$1 corpus="$BUILD/fuzz-corpus/$1" extra="$BUILD/fuzz-seeds/$1"
  local findings="$BUILD/fuzz-findings" log="$BUILD/fuzz-logs/$1.log"
  mkdir -p "$corpus" "$extra" "$findings" "$(dirname "$log")"
  for f in $(seeds "$target"); do cp "$f" "$extra/"; done
  local dirs=("$corpus" "$extra")
  [ -d "tests/fuzz/corpus/$target" ] && dirs+=("tests/fuzz/corpus/$target")
  local status=0
  "$BUILD/tests/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=1 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" "${dirs[@]}" >"$log" 2>&1 ||
    status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$target: passed, ${runs:-?} runs in ${SECONDS_EACH} s"
  else
    echo "fuzz_$target: FAILED (exit $status), log: $log"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20
    return 1
  fi
}
export -f run_one seeds
export BUILD SECONDS_EACH

failed=0
printf '%s\n' "${TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one {}' || failed=1
passed=0
for t in "${TARGETS[@]}"; do
  if grep -q '^Done ' "$BUILD/fuzz-logs/$t.log" 2>/dev/null; then passed=$((passed + 1)); fi
done
echo "fuzz: $passed passed, $((${#TARGETS[@]} - passed)) failed"
exit $failed
