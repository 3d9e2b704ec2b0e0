#!/usr/bin/env bash
# The README's first command: installs what the project needs, builds the plug-in and the host, installs the
# bundle into the user's VST3 folder and renders the built-in drum loop through the built bundle.
# Build output goes to stderr; stdout gets only the path of the rendered WAV.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
out=${DEMO_OUT:-out/demo.wav}

{
    ./scripts/setup.sh
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build_dir" --target Shardveil_VST3 shardveil-host -j "$jobs"
    cmake --build "$build_dir" --target install-vst3
} >&2

"$build_dir/host/shardveil-host" render "$build_dir/Shardveil_artefacts/Release/VST3/Shardveil.vst3" \
    --demo --out "$out"
