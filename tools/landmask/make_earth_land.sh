#!/usr/bin/env bash
# Regenerates render/surface/EarthLandData.cpp, the run-length coded Earth
# land table, from the GSHHG coastlines that GMT ships. Needs gmt,
# gmt-gshhg-low (for the intermediate level) and a C++ compiler; only run at
# generation time, never by the build.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$repo/render/surface/EarthLandData.cpp"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# GMT writes its history and temporary files into the working folder unless
# told otherwise; keep them all in the scratch folder.
export GMT_TMPDIR="$work"
cd "$work"

# 16384 x 8192 cells, pixel registered, rows from the north, one byte each.
grid=(-Rd -I16384+n/8192+n -r -Di)
# The shoreline level of every cell (ocean, land, lake, island in a lake,
# pond), with Antarctica's ice front as its coast so ice shelves are land.
gmt grdlandmask "${grid[@]}" -A0/0/4+ai -N0/1/2/3/4 -Glevels.bin=bb &
levels=$!
# Lakes of 1000 km2 or more (not river-lakes): the only lakes kept as water.
gmt grdlandmask "${grid[@]}" -A1000/0/2+ai+l -N0/0/1/0/0 -Glakes.bin=bb &
lakes=$!
wait "$levels"
wait "$lakes"

"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -o encode_land "$repo/tools/landmask/encode_land.cpp"
./encode_land levels.bin lakes.bin > EarthLandData.cpp
mv EarthLandData.cpp "$out"
echo "wrote $out"
