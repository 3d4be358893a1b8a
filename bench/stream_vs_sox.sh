#!/usr/bin/env bash
# Long songs side by side: `vela-divud-cli mix` of 13 stems against `sox -m` with the same
# gains, for 60-minute and 5-minute stems (stereo 16-bit 44.1 kHz, made once in the temporary
# folder: 8.3 GB for the hour), wall time and peak memory of each whole process and the largest
# difference between the outputs in 24-bit steps; then the audio engine playing the 60-minute
# stems (bench/StreamingPlaybackBench). More than six stems are made quieter so that no partial
# sum reaches full scale: sox saturates while it accumulates the inputs, so where a partial sum
# clips its output differs from the exact mix (we sum first and clip once).
# Usage: bench/stream_vs_sox.sh [BUILD_DIR] [COUNT] [SECONDS...] (with SECONDS: the mix only)
set -euo pipefail
build=${1:-build}
count=${2:-13}
lengths=("${@:3}") # given lengths: the mix comparison only
engine=$([ ${#lengths[@]} -gt 0 ] && echo no || echo yes)
[ ${#lengths[@]} -gt 0 ] || lengths=(3600 300)
cli="$build/src/vela-divud-cli"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for seconds in "${lengths[@]}"; do
  mapfile -t stems < <("$build/bench/StreamingPlaybackBench" --stems "$count" "$seconds")
  soxArguments=()
  for stem in "${stems[@]}"; do soxArguments+=(-v 1 "$stem"); done
  cat "${stems[@]}" > /dev/null # both start with the files in the page cache
  echo "== $count stems x $((seconds / 60)) min"
  /usr/bin/time -f "vela mix %e s wall, %U+%S s CPU, %M KiB peak" "$cli" mix "${stems[@]}" -o "$out/vela.wav" > /dev/null
  /usr/bin/time -f "sox -m   %e s wall, %U+%S s CPU, %M KiB peak" sox -V1 -m "${soxArguments[@]}" -b 24 "$out/sox.wav"
  "$build/bench/MixExportBench" --compare "$out/vela.wav" "$out/sox.wav" || true
  rm -f "$out"/*.wav
done

[ "$engine" = yes ] || exit 0
echo "== engine, $count stems x 60 min, a minute of playback"
/usr/bin/time -f "engine %e s wall, %U+%S s CPU, %M KiB peak" "$build/bench/StreamingPlaybackBench" "$count" 3600 60
