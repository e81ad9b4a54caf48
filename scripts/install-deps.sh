#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, skipping what is present.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config juce-modules-source libgtest-dev libbenchmark-dev
          libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libfreetype-dev libasound2-dev
          libcurl4-gnutls-dev libgl-dev libjpeg-dev libpng-dev zlib1g-dev fonts-dejavu-core
          fontconfig-config python3 zip ccache xvfb libglx-mesa0 libgl1-mesa-dri
          clang libclang-rt-14-dev lld)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
