#!/usr/bin/env bash
# Builds the bundle and the host, opens the plug-in's editor at its default size through the host layer on a
# virtual X server and saves what the X server shows of its window: the README's picture, docs/editor.png.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
out=${PICTURE_OUT:-docs/editor.png}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$build_dir" --target Shardveil_VST3 shardveil-host -j "$jobs" >&2
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1920x1080x24" "$build_dir/host/shardveil-host" editor \
    "$build_dir/Shardveil_artefacts/Release/VST3/Shardveil.vst3" --out "$out" >&2
echo "$out"
