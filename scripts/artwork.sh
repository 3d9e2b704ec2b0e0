#!/usr/bin/env bash
# The brand artwork: redraws assets/brand/logo.png and assets/brand/wordmark.png and regenerates
# source/BrandArtwork.cpp from them. With --embed-only it keeps the PNGs and only regenerates the source
# (after editing a PNG by hand). With --preview FILE it also writes a picture of the artwork as the header
# shows it.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
draw=1
preview=""
while [ $# -gt 0 ]; do
    case "$1" in
        --embed-only) draw=0 ;;
        --preview) preview=${2:?--preview needs a file}; shift ;;
        *) echo "usage: scripts/artwork.sh [--embed-only] [--preview FILE]" >&2; exit 2 ;;
    esac
    shift
done

[ -f "$build_dir/build.ninja" ] || [ -f "$build_dir/Makefile" ] || cmake -S . -B "$build_dir" -G Ninja >&2
cmake --build "$build_dir" --target shardveil_artwork >&2
tool="$build_dir/tools/artwork/shardveil_artwork"

logo=assets/brand/logo.png
wordmark=assets/brand/wordmark.png
if [ "$draw" -eq 1 ]; then
    mkdir -p assets/brand
    "$tool" draw "$logo" "$wordmark"
fi
"$tool" embed "$logo" "$wordmark" source/BrandArtwork.cpp
if [ -n "$preview" ]; then
    "$tool" preview "$logo" "$wordmark" "$preview"
fi
