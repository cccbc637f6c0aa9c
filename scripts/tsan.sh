#!/usr/bin/env bash
# Builds the unit tests that cross threads with ThreadSanitizer into
# build-tsan/ (only those tests and the libraries they link) and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
tsan=(-fsanitize=thread -fno-omit-frame-pointer)
bash scripts/build.sh build-tsan --target thread_tests -DGRIDKEY_THREAD_TESTS_ONLY=ON \
  -DCMAKE_CXX_COMPILER="$(command -v clang++)" -DCMAKE_CXX_FLAGS="${tsan[*]}" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j"$(nproc)"
