#!/usr/bin/env bash
# Sets everything up, builds Quelby and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec "${QUELBY_BUILD_DIR:-build}/quelby"
