#!/usr/bin/env bash
# Puts the four media tools Quelby drives into a bin folder: the `bin` folder
# inside the program's resource folder (the folder holding the executable for
# a build, <prefix>/lib/quelby for an install under a prefix).
#
#   scripts/install-media-tools.sh BIN_FOLDER
#
# ffmpeg and ffprobe come from Debian's ffmpeg package (linked), deno from the
# npm package that carries its Linux binary (copied). yt-dlp comes from the
# file named by QUELBY_YTDLP when set (copied); otherwise from the yt-dlp
# package of Debian's newer suites (Debian 12's own is too old for the options
# Quelby passes). That package is fetched with a private apt configuration, so
# the system's sources, lists and installed packages stay as they are; it is
# unpacked into lib/yt-dlp beside BIN_FOLDER and run by Debian 12's own Python
# through a small launcher at BIN_FOLDER/yt-dlp. A tool already in the folder
# that works is kept, so running the script again changes nothing.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BIN_FOLDER" >&2
  exit 2
fi
bin=${1%/}
mkdir -p "$bin"
resources=$(dirname "$bin")

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_install() {
  local missing=() package status
  for package in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local install=(env DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get
    -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}")
  "${install[@]}" >/dev/null ||
    { "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq && "${install[@]}" >/dev/null; }
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ffmpeg and ffprobe
apt_install ffmpeg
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
    npm install --prefix "$work/deno" --no-save --no-audit --no-fund --loglevel=error \
      "$deno_package@${QUELBY_DENO_VERSION:-^2}" >/dev/null
    install -m 0755 "$work/deno/node_modules/$deno_package/deno" "$bin/deno.new"
    mv -f "$bin/deno.new" "$bin/deno"
  fi
fi

# yt-dlp. Every option Quelby passes to it, with values; --help comes last, so
# a yt-dlp that knows them all prints its help and one that doesn't fails on
# the first it doesn't know.
ytdlp_options=(
  --ignore-config --no-update --no-cache-dir --socket-timeout 30 --retries 3
  --extractor-retries 3 --js-runtimes deno:/dev/null
  --flat-playlist --dump-single-json --skip-download --playlist-end 200
  --check-formats --no-playlist --no-overwrites --no-progress --sleep-interval 5
  --max-sleep-interval 10 --abort-on-unavailable-fragments --format bestaudio/best
  --extract-audio --audio-format mp3 --audio-quality 192K --embed-metadata
  --ffmpeg-location /dev/null --output '/dev/null/%(ext)s'
  --help
)
knows_options() {
  "$@" "${ytdlp_options[@]}" >/dev/null 2>&1
}
python=/usr/bin/python3
package_dir=$resources/lib/yt-dlp
kept() {
  if [ -f "$bin/yt-dlp" ]; then echo "keeping the yt-dlp in $bin"; else echo "$bin has no yt-dlp"; fi
}

# The newest yt-dlp of Debian's newer suites, unpacked into $package_dir with
# its launcher at $bin/yt-dlp; says in one line why not when it can't.
fetch_ytdlp() {
  # The machine's own Debian archive: the one its apt sources use for its release.
  local codename archive
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  archive=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
    awk -v release="$codename" '$2 == release && !found { print $1; found = 1 }')
  if [ -z "$archive" ]; then
    echo "install-media-tools: no Debian archive for '$codename' in the apt sources; $(kept)" >&2
    return 1
  fi

  local apt_dir=$work/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local suite
  for suite in trixie-backports sid; do
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $suite main"
  done >"$apt_dir/sources.list"
  local private=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
    -o APT::Sandbox::User=root -o Acquire::Languages=none)
  apt-get "${private[@]}" -qq update >/dev/null 2>&1 || true
  local version newest=
  while read -r version; do
    if [ -z "$newest" ] || dpkg --compare-versions "$version" gt "$newest"; then newest=$version; fi
  done < <(apt-cache "${private[@]}" madison yt-dlp 2>/dev/null | awk -F' *[|] *' '{ print $2 }')
  if [ -z "$newest" ] ||
    ! (cd "$apt_dir" && apt-get "${private[@]}" -qq download "yt-dlp=$newest" >/dev/null 2>&1); then
    echo "install-media-tools: couldn't reach the Debian archive at $archive for a current yt-dlp; $(kept)" >&2
    return 1
  fi

  local unpacked=$apt_dir/unpacked
  dpkg-deb -x "$apt_dir"/yt-dlp_*.deb "$unpacked"
  local site=$unpacked/usr/lib/python3/dist-packages
  if ! PYTHONPATH="$site" knows_options "$python" -P -m yt_dlp; then
    echo "install-media-tools: yt-dlp $newest from the Debian archive doesn't run here or doesn't know Quelby's options; $(kept)" >&2
    return 1
  fi

  mkdir -p "$(dirname "$package_dir")"
  rm -rf "$package_dir.new" "$package_dir.old"
  cp -R "$site" "$package_dir.new"
  [ ! -e "$package_dir" ] || mv "$package_dir" "$package_dir.old"
  mv "$package_dir.new" "$package_dir"
  rm -rf "$package_dir.old"
  cat >"$bin/yt-dlp.new" <<'LAUNCHER'
#!/bin/sh
# yt-dlp from the Debian archive, unpacked in ../lib/yt-dlp beside this
# folder, run by Debian's own Python (which has its dependencies).
here=$(dirname "$(readlink -f "$0")")
PYTHONPATH="$here/../lib/yt-dlp" exec /usr/bin/python3 -P -m yt_dlp "$@"
LAUNCHER
  chmod 0755 "$bin/yt-dlp.new"
  mv -f "$bin/yt-dlp.new" "$bin/yt-dlp"
}

if [ -n "${QUELBY_YTDLP:-}" ]; then
  install -m 0755 "$QUELBY_YTDLP" "$bin/yt-dlp.new"
  mv -f "$bin/yt-dlp.new" "$bin/yt-dlp"
else
  # What the archive's yt-dlp needs, from Debian 12 itself.
  apt_install python3 python3-certifi python3-mutagen python3-pycryptodome python3-requests \
    python3-urllib3 python3-websockets
  if [ -f "$bin/yt-dlp" ] && knows_options "$bin/yt-dlp"; then
    :
  else
    fetch_ytdlp || true
  fi
fi

for tool in yt-dlp ffmpeg ffprobe deno; do
  if [ ! -f "$bin/$tool" ]; then
    echo "$tool: missing"
  elif [ "$tool" = yt-dlp ] && ! knows_options "$bin/yt-dlp"; then
    echo "yt-dlp: $bin/yt-dlp is too old for Quelby (it doesn't know all the options Quelby passes)"
  elif [ "$tool" = yt-dlp ]; then
    echo "yt-dlp: $bin/yt-dlp ($("$bin/yt-dlp" --version 2>/dev/null))"
  else
    echo "$tool: $bin/$tool"
  fi
done
