#!/usr/bin/env bash
# Builds gridkey with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/, then runs the unit tests and the end-to-end suite against
# the sanitized service and tool.
#
# The same build carries libFuzzer's coverage and the harnesses of fuzz/
# (scripts/fuzz.sh runs them): the coverage hooks cost little and leave the
# programs' behaviour alone, and one clang build instead of two saves a long
# compile on every test run.
#
# The build is optimised (RelWithDebInfo): unoptimised, every sign-in's 64 MiB
# Argon2id takes seconds, and the end-to-end suite signs in many times.
# Reports go to files under build-sanitize/reports/ rather than to the
# standard error of processes that the tests start and discard, so an error in
# a service whose exit no test looks at still fails the run.
#
#   bash scripts/sanitize.sh           # unit tests, then the end-to-end suite
#   bash scripts/sanitize.sh --unit    # unit tests only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# clang builds the sanitized code in about half the time gcc takes. The full
# path keeps cmake from taking it for a new compiler at every run.
bash scripts/build.sh build-sanitize -DGRIDKEY_SANITIZE=ON -DGRIDKEY_FUZZ=ON \
  -DCMAKE_CXX_COMPILER="$(command -v clang++)"

reports=$PWD/build-sanitize/reports
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path=$reports/asan
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan

status=0
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" || status=1
if [[ "${1:-}" != --unit ]]; then
  GRIDKEY_BUILD=$PWD/build-sanitize /usr/bin/python3 -m pytest -p no:cacheprovider -q tests/e2e || status=1
fi

for report in "$reports"/*; do
  [[ -e "$report" ]] || continue
  echo "sanitize: report in $report" >&2
  cat "$report" >&2
  status=1
done
exit $status
