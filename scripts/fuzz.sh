#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang into build-fuzz/ and runs
# each for a while (default 15 s; `scripts/fuzz.sh 600` for ten minutes),
# starting from its seeds in fuzz/seeds/ and keeping what it finds in a
# corpus outside the checkout. Optional further arguments name the harnesses
# to run (for example site_pattern). Fails when a harness finds a fault; the
# input that caused it is left in build-fuzz/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift || true
bash scripts/setup.sh
CXX=clang++ bash scripts/build.sh build-fuzz -DGRIDKEY_FUZZ=ON -DGRIDKEY_TESTS=OFF

corpus_root=${GRIDKEY_FUZZ_CORPUS:-/var/tmp/gridkey-fuzz-corpus}
names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for harness in build-fuzz/fuzz/*_fuzz; do names+=("$(basename "$harness" _fuzz)"); done
fi
status=0
for name in "${names[@]}"; do
  mkdir -p "$corpus_root/$name"
  echo "fuzz: $name for ${seconds} s" >&2
  (cd build-fuzz/fuzz && "./${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
     -print_final_stats=1 "$corpus_root/$name" "$OLDPWD/fuzz/seeds/$name") >"build-fuzz/fuzz/$name.log" 2>&1 \
    || { status=1; tail -n 40 "build-fuzz/fuzz/$name.log" >&2; }
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|cov:' "build-fuzz/fuzz/$name.log" | tail -n 3 >&2 || true
done
exit $status
