#!/usr/bin/env bash
# The stem file export against one ffmpeg command encoding the same five 3-minute inputs (a
# master and four stems) to AAC 256 kbit/s in one MPEG-4 file, run in turn three times: wall
# time, CPU time and peak memory of each whole process. Usage: bench/stemfile_vs_ffmpeg.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
tool="$build/bench/StemFileBench"

inputs=()
maps=()
index=0
while read -r path; do
  inputs+=(-i "$path")
  maps+=(-map "$index:a")
  index=$((index + 1))
done < <("$tool" --stems)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for run in 1 2 3; do
  /usr/bin/time -f "export %e s wall, %U+%S s cpu, %M KiB peak" "$tool" --write "$out/export.stem.m4a"
  /usr/bin/time -f "ffmpeg %e s wall, %U+%S s cpu, %M KiB peak" \
    ffmpeg -v error -y "${inputs[@]}" "${maps[@]}" -c:a aac -b:a 256k "$out/ffmpeg.m4a"
done
