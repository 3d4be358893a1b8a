#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built-in separator against the separation script on the same full-size checkpoint, side by
# side: seconds of compute per second of audio and peak RSS, for songs of the given lengths.
#
# usage: bench/separator/separate_vs_script.sh CHECKPOINT DEMUCS_SOURCES [STUBS] [MINUTES...]
#   CHECKPOINT      a random-weight full-size htdemucs file from tools/make_neural_fixtures.py full
#   DEMUCS_SOURCES  a folder holding the Demucs package sources (the script imports demucs)
#   STUBS           a folder of stand-ins for imports the forward pass does not use ("" for none)
#   MINUTES         song lengths (default: 5 60)
# Needs a build in build/ (vela-divud-separate), sox, /usr/bin/time and /usr/bin/python3 with
# numpy, soundfile and torch. Both sides run with 2 compute threads.
set -euo pipefail

checkpoint=$(readlink -f "$1")
demucs=$(readlink -f "$2")
stubs=${3:-}
shift 2
[ $# -gt 0 ] && shift
minutes=("${@:-5 60}")
[ ${#minutes[@]} -eq 1 ] && read -r -a minutes <<< "${minutes[0]}"

root=$(cd "$(dirname "$0")/../.." && pwd)
program="$root/build/src/vela-divud-separate"
script="$root/src/separation/script/separate.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The script's Demucs loader finds the checkpoint under its published name in a hub cache.
mkdir -p "$work/torch/hub/checkpoints"
ln -s "$checkpoint" "$work/torch/hub/checkpoints/955717e8-8726e21a.th"
stems=vocals,drums,bass,other

printf '%-8s %-8s %12s %12s %12s\n' minutes engine seconds "s per s" "peak RSS MB"
for m in "${minutes[@]}"; do
  input="$work/song_${m}.wav"
  sox -n -r 44100 -c 2 -b 16 "$input" synth "$((m * 60))" pinknoise brownnoise vol 0.3 2> /dev/null
  for engine in builtin script; do
    out="$work/out_${engine}_${m}"
    mkdir -p "$out"
    if [ "$engine" = builtin ]; then
      command=("$program" "$input" --output "$out" --model-file "$checkpoint" --threads 2 --stems "$stems")
    else
      command=(env TORCH_HOME="$work/torch" PYTHONPATH="$demucs${stubs:+:$stubs}" OMP_NUM_THREADS=2
        /usr/bin/python3 "$script" "$input" --output "$out" --backend demucs --model htdemucs --stems "$stems")
    fi
    /usr/bin/time -f '%e %M' -o "$work/time" "${command[@]}" > "$work/protocol_${engine}_${m}.jsonl"
    if ! grep -q '"type": "complete"' "$work/protocol_${engine}_${m}.jsonl"; then
      echo "$engine failed on $m minutes:" >&2
      tail -3 "$work/protocol_${engine}_${m}.jsonl" >&2
      continue
    fi
    read -r seconds rss_kb < "$work/time"
    printf '%-8s %-8s %12.1f %12.3f %12.0f\n' "$m" "$engine" "$seconds" \
      "$(echo "$seconds / ($m * 60)" | bc -l)" "$((rss_kb / 1024))"
  done
  # The two engines' stems side by side: signal-to-difference ratio per stem.
  /usr/bin/python3 - "$work/out_builtin_${m}" "$work/out_script_${m}" << 'PY'
import sys, numpy as np, soundfile as sf
for stem in ("vocals", "drums", "bass", "other"):
    try:
        a, _ = sf.read(f"{sys.argv[1]}/{stem}.wav", dtype="float64")
        b, _ = sf.read(f"{sys.argv[2]}/{stem}.wav", dtype="float64")
    except Exception as error:
        print(f"  {stem}: not compared ({error})")
        continue
    n = min(len(a), len(b))
    diff = np.sum((a[:n] - b[:n]) ** 2)
    ratio = 10 * np.log10(np.sum(b[:n] ** 2) / diff) if diff > 0 else float("inf")
    print(f"  {stem}: {ratio:.1f} dB between the engines (lengths {len(a)} / {len(b)})")
PY
done
