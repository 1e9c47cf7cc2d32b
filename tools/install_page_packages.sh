#!/bin/sh
# Installs the page's packages with `npm ci` unless ui/node_modules already
# holds exactly what package-lock.json names. Several build folders share one
# ui/ folder; skipping a needless `npm ci` keeps one build from wiping the
# packages another is using.
set -eu
cd "$1"
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f node_modules/.quelby-lock-sha256 ] && [ "$(cat node_modules/.quelby-lock-sha256)" = "$want" ]; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
echo "$want" > node_modules/.quelby-lock-sha256
