#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built-in separator against the separation script on the same full-size checkpoint, side by
# side in one run: wall and CPU seconds (user + sys; the fairer figure on a shared machine),
# seconds of compute per second of audio, peak RSS, and how far apart the two engines' stems are.
#
# usage: bench/separator/separate_vs_script.sh CHECKPOINT DEMUCS_SOURCES STUBS [MINUTES...]
#   CHECKPOINT      a random-weight full-size htdemucs file from tools/make_neural_fixtures.py full
#   DEMUCS_SOURCES  a folder holding the Demucs package sources (the script imports demucs)
#   STUBS           a folder of stand-ins for imports the forward pass does not use ("" for none)
#   MINUTES         song lengths (default: 5 60)
# Environment:
#   ENGINES   which sides to run, "builtin script" by default (one of them for a long song that
#             only one side has time for)
#   THREADS   compute threads for both sides (default 2)
#   NICENESS  nice level of the runs (default 5)
#   PROGRAM   another build of vela-divud-separate than build/src/
# Needs a build in build/ (vela-divud-separate), sox, GNU time and /usr/bin/python3 with numpy,
# soundfile and torch. The song is pink noise on the left, brown noise on the right.
#
# Example, 5 minutes on both sides:
#   PYTHONPATH=/path/to/demucs:/path/to/stubs /usr/bin/python3 tools/make_neural_fixtures.py full /tmp/full
#   bench/separator/separate_vs_script.sh /tmp/full/htdemucs.th /path/to/demucs /path/to/stubs 5
set -euo pipefail

if [ $# -lt 3 ]; then
  sed -n '6,10p' "$0" >&2
  exit 2
fi
checkpoint=$(readlink -f "$1")
demucs=$(readlink -f "$2")
stubs=${3:+$(readlink -f "$3")}
shift 3
minutes=("$@")
[ ${#minutes[@]} -eq 0 ] && minutes=(5 60)
read -r -a engines <<< "${ENGINES:-builtin script}"
threads=${THREADS:-2}
niceness=${NICENESS:-5}

root=$(cd "$(dirname "$0")/../.." && pwd)
program=${PROGRAM:-$root/build/src/vela-divud-separate}
script="$root/src/separation/script/separate.py"
[ -x "$program" ] || { echo "no $program: build the target vela-divud-separate first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The script's Demucs loader finds the checkpoint under its published name in a hub cache.
mkdir -p "$work/torch/hub/checkpoints"
ln -s "$checkpoint" "$work/torch/hub/checkpoints/955717e8-8726e21a.th"
# Demucs' model loader logs through dora, which the forward pass does not need: a stand-in with
# the two functions it imports, ahead of the given stand-ins.
mkdir -p "$work/standins/dora"
touch "$work/standins/dora/__init__.py"
printf 'def fatal(*args):\n    raise SystemExit(" ".join(map(str, args)))\n\n\ndef bold(text):\n    return text\n' \
  > "$work/standins/dora/log.py"
stems=vocals,drums,bass,other

table="$work/table"
printf '%-7s %-8s %9s %9s %11s %11s %9s\n' minutes engine "wall s" "CPU s" "wall s/s" "CPU s/s" \
  "RSS MB" > "$table"
for m in "${minutes[@]}"; do
  input="$work/song_${m}.wav"
  sox -R -n -r 44100 -c 2 -b 16 "$input" synth "$((m * 60))" pinknoise brownnoise vol 0.3 2> /dev/null
  declare -A cpu=() rss=()
  for engine in "${engines[@]}"; do
    out="$work/out_${engine}_${m}"
    protocol="$work/protocol_${engine}_${m}.jsonl"
    mkdir -p "$out"
    if [ "$engine" = builtin ]; then
      command=("$program" "$input" --output "$out" --model-file "$checkpoint" --threads "$threads"
        --stems "$stems")
    else
      command=(env TORCH_HOME="$work/torch" PYTHONPATH="$work/standins:$demucs${stubs:+:$stubs}"
        OMP_NUM_THREADS="$threads" /usr/bin/python3 "$script" "$input" --output "$out"
        --backend demucs --model htdemucs --stems "$stems")
    fi
    echo "$m min, $engine: running" >&2
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" nice -n "$niceness" "${command[@]}" > "$protocol" \
      2> "$work/stderr_${engine}_${m}" || true
    # The script falls back to Demucs' command line when its library path fails; that would
    # measure something else, so it counts as a failure here.
    if ! grep -q '"type": *"complete"' "$protocol" || grep -q 'demucs-cli' "$protocol"; then
      echo "$engine failed on $m minutes:" >&2
      tail -n 3 "$protocol" "$work/stderr_${engine}_${m}" >&2
      continue
    fi
    read -r wall user sys rss_kb < <(tail -1 "$work/time")
    cpu[$engine]=$(echo "$user + $sys" | bc -l)
    rss[$engine]=$((rss_kb / 1024))
    printf '%-7s %-8s %9.1f %9.1f %11.3f %11.3f %9d\n' "$m" "$engine" "$wall" "${cpu[$engine]}" \
      "$(echo "$wall / ($m * 60)" | bc -l)" "$(echo "${cpu[$engine]} / ($m * 60)" | bc -l)" \
      "${rss[$engine]}" | tee -a "$table" >&2
  done
  if [ -n "${cpu[builtin]:-}" ] && [ -n "${cpu[script]:-}" ]; then
    printf '%-7s %-8s %9s %9.2fx %10s %11s %8.2fx\n' "$m" ratio "" \
      "$(echo "${cpu[builtin]} / ${cpu[script]}" | bc -l)" "" "" \
      "$(echo "${rss[builtin]} / ${rss[script]}" | bc -l)" >> "$table"
    # Signal-to-difference ratio per stem, read in blocks so that long songs fit.
    /usr/bin/python3 - "$work/out_builtin_${m}" "$work/out_script_${m}" "$m" << 'PY' >> "$table"
import math, sys, numpy as np, soundfile as sf
ratios = []
for stem in ("vocals", "drums", "bass", "other"):
    signal = difference = 0.0
    with sf.SoundFile(f"{sys.argv[1]}/{stem}.wav") as a, sf.SoundFile(f"{sys.argv[2]}/{stem}.wav") as b:
        if a.frames != b.frames:
            ratios.append(f"{stem} lengths differ ({a.frames} / {b.frames})")
            continue
        for x, y in zip(a.blocks(1 << 20, dtype="float64"), b.blocks(1 << 20, dtype="float64")):
            signal += float(np.sum(y * y))
            difference += float(np.sum((x - y) ** 2))
    ratio = 10 * math.log10(signal / difference) if difference > 0 else math.inf
    ratios.append(f"{stem} {ratio:.1f} dB")
print(f"{sys.argv[3]:<7} SDR      " + ", ".join(ratios))
PY
  fi
  rm -rf "$work"/out_*_"${m}" "$input"
done
echo
cat "$table"
echo "ratio: built-in / script (CPU seconds, peak RSS); SDR: built-in stems against the script's"
