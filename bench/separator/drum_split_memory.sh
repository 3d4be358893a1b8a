#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak RSS of the built-in separator with and without the drum band split (kick, snare, toms,
# cymbals), which transforms the whole drum stem at once. The model's own memory is bounded by
# its segment, so a small model shows what the split adds for a long song.
#
# usage: bench/separator/drum_split_memory.sh MODEL_FILE [MINUTES...]
#   MODEL_FILE  any htdemucs checkpoint, e.g. tests/fixtures/neural/small4.th
#   MINUTES     song lengths (default: 5 60)
# Environment: THREADS (default 1), NICENESS (default 5), PROGRAM (another build of the program),
#   STEMS (the requests to measure, default "drums drums,kick,snare,toms,cymbals"),
#   KEEP (a folder that keeps each run's stems, to compare two builds' results).
# Needs a build in build/ (vela-divud-separate), sox and GNU time.
set -euo pipefail

if [ $# -lt 1 ]; then
  sed -n '7,9p' "$0" >&2
  exit 2
fi
model=$(readlink -f "$1")
shift
minutes=("$@")
[ ${#minutes[@]} -eq 0 ] && minutes=(5 60)
read -r -a requests <<< "${STEMS:-drums drums,kick,snare,toms,cymbals}"
threads=${THREADS:-1}
niceness=${NICENESS:-5}

root=$(cd "$(dirname "$0")/../.." && pwd)
program=${PROGRAM:-$root/build/src/vela-divud-separate}
[ -x "$program" ] || { echo "no $program: build the target vela-divud-separate first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

table="$work/table"
printf '%-7s %-34s %9s %9s %9s\n' minutes stems "wall s" "CPU s" "RSS MB" > "$table"
for m in "${minutes[@]}"; do
  input="$work/song_${m}.wav"
  sox -R -n -r 44100 -c 2 -b 16 "$input" synth "$((m * 60))" pinknoise brownnoise vol 0.3 2> /dev/null
  for stems in "${requests[@]}"; do
    out="$work/out"
    rm -rf "$out"
    mkdir -p "$out"
    echo "$m min, $stems: running" >&2
    if ! /usr/bin/time -f '%e %U %S %M' -o "$work/time" nice -n "$niceness" "$program" "$input" \
      --output "$out" --model-file "$model" --threads "$threads" --stems "$stems" > "$work/protocol" \
      || ! grep -q '"type": *"complete"' "$work/protocol"; then
      echo "failed on $m minutes, $stems:" >&2
      tail -n 3 "$work/protocol" >&2
      continue
    fi
    read -r wall user sys rss_kb < <(tail -1 "$work/time")
    printf '%-7s %-34s %9.1f %9.1f %9d\n' "$m" "$stems" "$wall" "$(echo "$user + $sys" | bc -l)" \
      "$((rss_kb / 1024))" | tee -a "$table" >&2
    if [ -n "${KEEP:-}" ]; then
      mkdir -p "$KEEP"
      rm -rf "${KEEP:?}/${m}_${stems}"
      mv "$out" "$KEEP/${m}_${stems}"
    fi
  done
  rm -rf "$input" "$work/out"
done
echo
cat "$table"
