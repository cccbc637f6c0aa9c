#!/usr/bin/env bash
# Runs the libFuzzer harnesses of fuzz/, each for a while, starting from its
# seeds in fuzz/seeds/<name>/ and from what earlier runs found, which is kept
# outside the checkout in $GRIDKEY_FUZZ_CORPUS/<name>/ (default
# /var/tmp/gridkey-fuzz-corpus).
#
# The harnesses live in build-sanitize/, the same clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer that scripts/sanitize.sh
# makes: it carries libFuzzer's coverage as well, so the two never build the
# code twice.
#
#   bash scripts/fuzz.sh                     # every harness for 20 s
#   bash scripts/fuzz.sh 600                 # every harness for ten minutes
#   bash scripts/fuzz.sh 60 head envelope    # only these
#   GRIDKEY_FUZZ_JOBS=2 bash scripts/fuzz.sh 600   # two harnesses at a time
#
# A harness that finds a fault fails the run. The input that caused it stays
# in build-sanitize/fuzz/findings/, and the script names that file and the
# harness's log (build-sanitize/fuzz/<name>.log). Both are copied as well to
# $GRIDKEY_FUZZ_FINDINGS (default /var/tmp/gridkey-fuzz-findings), outside
# the checkout, so that what a run in a throwaway clone found is still there
# after the clone is gone. To replay it:
#   build-sanitize/fuzz/<name>_fuzz <input file>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
jobs=${GRIDKEY_FUZZ_JOBS:-1}
bash scripts/setup.sh
bash scripts/build.sh build-sanitize --target fuzzers -DGRIDKEY_SANITIZE=ON -DGRIDKEY_FUZZ=ON \
  -DCMAKE_CXX_COMPILER="$(command -v clang++)"

out=$PWD/build-sanitize/fuzz
corpus_root=${GRIDKEY_FUZZ_CORPUS:-/var/tmp/gridkey-fuzz-corpus}
kept_findings=${GRIDKEY_FUZZ_FINDINGS:-/var/tmp/gridkey-fuzz-findings}
mkdir -p "$out/findings"
names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for harness in "$out"/*_fuzz; do names+=("$(basename "$harness" _fuzz)"); done
fi

# Runs one harness; its summary goes to standard error when it is done.
run_one() {
  local name=$1 log=$out/$1.log
  mkdir -p "$corpus_root/$name"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     nice -n 10 "$out/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$out/findings/$name-" \
       "$corpus_root/$name" "fuzz/seeds/$name" >"$log" 2>&1; then
    local last
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    echo "fuzz: $name clean for ${seconds} s: ${last:-no progress line}" >&2
    return 0
  fi
  local input
  input=$(grep -oE 'Test unit written to [^ ]+' "$log" | tail -n 1 | cut -d' ' -f5 || true)
  local kept=$kept_findings/$name-$(date +%Y%m%d-%H%M%S)
  mkdir -p "$kept"
  cp "$log" "$kept/" || true
  if [[ -n $input ]]; then cp "$input" "$kept/" || true; fi
  echo "fuzz: $name FOUND A FAULT; input: ${input:-none written}; log: $log; both kept in $kept" >&2
  grep -E 'ERROR|SUMMARY|runtime error|==ABORTING|deadly signal' "$log" | head -n 5 >&2 || true
  return 1
}

status=0
running=()
for name in "${names[@]}"; do
  if [[ ! -x "$out/${name}_fuzz" ]]; then
    echo "fuzz: no harness named $name" >&2
    status=1
    continue
  fi
  echo "fuzz: $name for ${seconds} s" >&2
  run_one "$name" &
  running+=($!)
  if [[ ${#running[@]} -ge $jobs ]]; then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do wait "$pid" || status=1; done
exit $status
