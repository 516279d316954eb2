#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (cmake -DHEKA_FUZZ=ON ...) for a fixed time, all at once, each from its
# seed corpus, the inputs that crashed it before (regressions/<target>/) and what earlier runs found. Fails when
# any target reports a crash, a leak, a timeout, running out of memory or a sanitizer finding.
#   tests/fuzz/run_fuzz.sh <fuzz build directory> [seconds per target, default 60]
# Per target: the log in <build>/tests/fuzz/logs/<target>.log, a crashing input in <build>/tests/fuzz/artifacts/
# <target>/ (add it to tests/fuzz/regressions/<target>/ once the fault is fixed, so that it stays a test).
set -uo pipefail

build=${1:?usage: run_fuzz.sh <fuzz build directory> [seconds]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$build" && pwd)/tests/fuzz
if [[ ! -f $out/targets.txt ]]; then
  echo "run_fuzz.sh: $build is not a fuzz build (configure with -DHEKA_FUZZ=ON)" >&2
  exit 2
fi
mapfile -t targets < "$out/targets.txt"

"$out/heka_make_seeds" "$out/seeds" || exit 1
mkdir -p "$out/logs"

# The targets write every input to files; in memory (/dev/shm) that goes several times faster than on disk. Each
# run gets a directory of its own there, removed at the end whatever happened.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  scratch=$(mktemp -d /dev/shm/heka-fuzz-run-XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  export TMPDIR=$scratch
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

declare -A pids
for target in "${targets[@]}"; do
  [[ -n $target ]] || continue
  mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
  inputs=("$out/corpus/$target" "$out/seeds/$target")
  [[ -d $here/regressions/$target ]] && inputs+=("$here/regressions/$target")
  "$out/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 \
    -dict="$here/heka.dict" -artifact_prefix="$out/artifacts/$target/" "${inputs[@]}" \
    > "$out/logs/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  [[ -n $target ]] || continue
  wait "${pids[$target]}"
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/logs/$target.log" | grep -o '[0-9]*$')
  if [[ $status -eq 0 ]] && ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|broken promise' "$out/logs/$target.log"; then
    printf '%-20s passed  %s executions\n' "$target" "${runs:-?}"
  else
    printf '%-20s FAILED  (exit %s) after %s executions; see %s\n' "$target" "$status" "${runs:-?}" \
      "$out/logs/$target.log"
    grep -E 'ERROR:|runtime error:|broken promise|Test unit written' "$out/logs/$target.log" | head -5
    failed=1
  fi
done
exit $failed
