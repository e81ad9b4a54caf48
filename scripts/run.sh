#!/usr/bin/env bash
# Installs what is missing, builds, installs the VST3 bundle into ~/.vst3 and starts the
# stand-alone looper.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Whirligander.vst3"
cp -r build/src/Whirligander_artefacts/Release/VST3/Whirligander.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Whirligander.vst3"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display to open the stand-alone looper's window on (DISPLAY is not set)." >&2
    echo "On a machine without a screen, run it under a virtual one:  xvfb-run -a scripts/run.sh" >&2
    exit 1
fi

exec build/src/Whirligander
