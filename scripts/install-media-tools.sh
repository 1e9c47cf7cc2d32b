#!/usr/bin/env bash
# Puts the four media tools Quelby drives into a bin folder: the `bin` folder
# inside the program's resource folder (the folder holding the executable for
# a build, <prefix>/lib/quelby for an install under a prefix).
#
#   scripts/install-media-tools.sh BIN_FOLDER
#
# ffmpeg and ffprobe come from Debian's ffmpeg package (linked), deno from the
# npm package that carries its Linux binary (copied), yt-dlp from the file
# named by QUELBY_YTDLP when set (copied), else from Debian's yt-dlp package
# (linked). A tool already in the folder that works is kept. Debian 12's
# yt-dlp is too old for the options Quelby passes; the script says so, and
# README.md tells how to put a current release in its place.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BIN_FOLDER" >&2
  exit 2
fi
bin=$1
mkdir -p "$bin"

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_install() {
  local install=(env DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq
    --no-install-recommends "$@")
  "${install[@]}" >/dev/null || { "${as_root[@]}" apt-get update -qq && "${install[@]}" >/dev/null; }
}

# ffmpeg and ffprobe
if [ ! -x /usr/bin/ffmpeg ] || [ ! -x /usr/bin/ffprobe ]; then
  apt_install ffmpeg
fi
for tool in ffmpeg ffprobe; do
  ln -sfn "/usr/bin/$tool" "$bin/$tool"
done

# deno, yt-dlp's script runtime
if [ -f "$bin/deno" ] && "$bin/deno" --version >/dev/null 2>&1; then
  :
else
  case "$(uname -m)" in
    x86_64) deno_package=@deno/linux-x64-glibc ;;
    aarch64) deno_package=@deno/linux-arm64-glibc ;;
    *) deno_package= ;;
  esac
  if [ -z "$deno_package" ]; then
    echo "install-media-tools: no deno build for $(uname -m); put a deno binary at $bin/deno" >&2
  elif ! command -v npm >/dev/null 2>&1; then
    echo "install-media-tools: npm is needed to fetch deno ($deno_package)" >&2
  else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    npm install --prefix "$work" --no-save --no-audit --no-fund --loglevel=error \
      "$deno_package@${QUELBY_DENO_VERSION:-^2}" >/dev/null
    install -m 0755 "$work/node_modules/$deno_package/deno" "$bin/deno.new"
    mv -f "$bin/deno.new" "$bin/deno"
  fi
fi

# yt-dlp
knows_options() {
  "$1" --help 2>/dev/null | grep -q -- '--js-runtimes'
}
if [ -n "${QUELBY_YTDLP:-}" ]; then
  install -m 0755 "$QUELBY_YTDLP" "$bin/yt-dlp.new"
  mv -f "$bin/yt-dlp.new" "$bin/yt-dlp"
elif [ -f "$bin/yt-dlp" ] && [ ! -L "$bin/yt-dlp" ] && knows_options "$bin/yt-dlp"; then
  :
else
  [ -x /usr/bin/yt-dlp ] || apt_install yt-dlp || true
  if [ -x /usr/bin/yt-dlp ]; then
    ln -sfn /usr/bin/yt-dlp "$bin/yt-dlp"
  fi
fi
if [ ! -f "$bin/yt-dlp" ] || ! knows_options "$bin/yt-dlp"; then
  cat >&2 <<MESSAGE
install-media-tools: the yt-dlp in $bin is missing or too old (it does not
know --js-runtimes). Download a current yt-dlp release binary for Linux
(the file named yt-dlp_linux) and run:
  QUELBY_YTDLP=/path/to/yt-dlp_linux $0 $bin
or copy it to $bin/yt-dlp and make it executable.
MESSAGE
fi

for tool in yt-dlp ffmpeg ffprobe deno; do
  if [ -f "$bin/$tool" ]; then echo "$tool: $bin/$tool"; else echo "$tool: missing"; fi
done
