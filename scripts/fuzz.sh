#!/usr/bin/env bash
# Builds the fuzz targets with Debian's clang and libFuzzer and runs each for
# a bounded time (seconds, first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
out=${QUELBY_BUILD_DIR:-build}/fuzz
mkdir -p "$out"

# clang 16 supports what std::expected needs but still announces an older
# concepts level, which hides <expected> in GCC 12's library; raise the macro.
cxx=(clang++-16 -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined
     -fno-sanitize-recover=undefined -Wno-macro-redefined -D__cpp_concepts=202002L -Isrc)

for target in fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  sources=()
  while read -r source; do sources+=("$source"); done < <(sed -n 's|^// fuzz-source: ||p' "$target")
  # Libraries a target's sources need, as linker flags.
  libraries=()
  while read -r library; do libraries+=("$library"); done < <(sed -n 's|^// fuzz-libs: ||p' "$target")
  "${cxx[@]}" "$target" "${sources[@]}" "${libraries[@]}" -o "$out/$name"
  mkdir -p "$out/$name-corpus"
  "$out/$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 "$out/$name-corpus" \
    fuzz/corpus/"$name" 2>"$out/$name.log" || { tail -50 "$out/$name.log"; exit 1; }
  echo "$name: $(tail -1 "$out/$name.log")"
done
