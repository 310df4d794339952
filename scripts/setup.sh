#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine (as root, or through sudo), and
# the packages named as arguments (e.g. clang, for the steps that build with it).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libyuv-dev librsvg2-bin libpng-dev zlib1g-dev
    android-libutils-dev android-liblog-dev android-libcutils-dev android-libbase-dev
    android-platform-system-core-headers libjpeg-dev
    libjsoncpp-dev blueprint-tools mini-soong dpkg-dev make
    ffmpeg time
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
