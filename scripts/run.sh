#!/usr/bin/env bash
# Installs what is missing, builds, and installs the VST3 bundle into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Whirligander.vst3"
cp -r build/src/Whirligander_artefacts/Release/VST3/Whirligander.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Whirligander.vst3"
