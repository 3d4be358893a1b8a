#!/usr/bin/env bash
# The mix export against sox on the same six 5-minute stems and gains, run in turn three times:
# wall time and peak memory of each whole process, then the largest difference between the two
# files in 24-bit steps. Usage: bench/export_vs_sox.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
tool="$build/bench/MixExportBench"

mixArguments=()
while read -r path gain; do
  mixArguments+=(-v "$gain" "$path")
done < <("$tool" --stems)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for run in 1 2 3; do
  /usr/bin/time -f "export %e s wall, %M KiB peak" "$tool" --render "$out/export.wav"
  /usr/bin/time -f "sox    %e s wall, %M KiB peak" sox -m "${mixArguments[@]}" -b 24 "$out/sox.wav"
done
"$tool" --compare "$out/export.wav" "$out/sox.wav"
