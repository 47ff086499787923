#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for N seconds
# (default 45) from the seed corpora, as many at once as there are
# processors; fails when one crashes or fails a cross-check.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
# What a run finds is kept in build-fuzz/fuzz/corpus/<target>/, so later
# runs start from there; a crash leaves its input in build-fuzz/fuzz/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
SECONDS_PER_TARGET="${1:-45}"
shift || true
BUILD="${VELTARO_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
configure_and_build "$BUILD" -DVELTARO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DVELTARO_BUILD_TESTS=OFF -DVELTARO_BUILD_BENCHMARKS=OFF

TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(fuzz_hex_pair fuzz_esc_line fuzz_esc_image fuzz_box_image fuzz_box_records fuzz_upload fuzz_feed_manifest)
cd "$BUILD/fuzz"
# fuzz_one <target>: runs it, its output into <target>.log, its exit status
# into <target>.status.
fuzz_one() {
  local target="$1" status=0
  mkdir -p "corpus/$target"
  # -rss_limit_mb: a reader without a cap shows up as a crash.
  # -max_len: inputs (the sample images included) are cut to 16 KiB; every
  # shape of line and record fits, and small inputs mutate four times faster.
  ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    "./$target" "corpus/$target" "seeds/$target" -max_total_time="$SECONDS_PER_TARGET" \
      -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 -artifact_prefix="./$target-" >"$target.log" 2>&1 ||
    status=$?
  echo "$status" >"$target.status"
}
# A fuzzer keeps one processor busy for its whole time, so as many run at
# once as there are processors: each target still gets its seconds on a
# processor of its own, and the stage takes a fraction of the time.
jobs_at_once="$(nproc)"
running=0
for target in "${TARGETS[@]}"; do
  if [ "$running" -ge "$jobs_at_once" ]; then
    wait -n
    running=$((running - 1))
  fi
  echo "== $target: ${SECONDS_PER_TARGET} s"
  rm -f "$target.status"
  fuzz_one "$target" &
  running=$((running + 1))
done
wait
failed=0
for target in "${TARGETS[@]}"; do
  echo "== $target"
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)" \
    "$target.log" || true
  status="$(cat "$target.status" 2>/dev/null || echo "no status")"
  if [ "$status" != 0 ]; then
    tail -n 40 "$target.log" >&2
    echo "$target failed (status $status); its input is in $BUILD/fuzz/$target-*" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "All fuzz targets ran ${SECONDS_PER_TARGET} s without a finding."
