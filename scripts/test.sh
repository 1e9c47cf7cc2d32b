#!/usr/bin/env bash
# Sets everything up, builds Quelby and runs every test: the C++ suites under
# CTest (including the page's unit tests and the end-to-end run under Xvfb
# where they are registered) and a short bounded run of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${QUELBY_BUILD_DIR:-build}

# Our C++ sources keep the repository's format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 900

scripts/fuzz.sh "${QUELBY_FUZZ_SECONDS:-20}"
