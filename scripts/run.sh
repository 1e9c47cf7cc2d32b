#!/usr/bin/env bash
# Sets everything up, builds Quelby and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${QUELBY_BUILD_DIR:-build}
if [ ! -x "$build_dir/quelby" ]; then
  echo "Quelby's libraries are built; the program itself is not part of this build yet."
  exit 0
fi
exec "$build_dir/quelby"
