#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Best quality against Standard on one song with every stem asked: wall and CPU seconds of each
# step of the chain (from the program's "[step]" log lines) and of the whole run, peak RSS, and
# the machine's load while it ran (the machine may be shared: CPU seconds are the fairer figure).
#
# usage: bench/separator/best_vs_standard.sh MODELS [SECONDS]
#   MODELS   a models folder holding every file of the models Standard and Best use, under the
#            catalogue's file names (vela-divud-cli models list names them); random full-size
#            weights are fine: bench/separator/make_best_models.sh links the generators' files
#            under those names
#   SECONDS  the song's length (default 60)
# Environment: THREADS (default 2), NICENESS (default 5), QUALITIES (default "standard best";
#   "top" is Best with the best model of every group whatever its time: the RoFormers for the
#   vocal stems and SCNet XL IHF for drums and bass), PROGRAM (another build of
#   vela-divud-separate than build/src/). Each quality starts without measured speeds, so Best
#   picks its models from the catalogue's figures.
# Needs a build in build/ (vela-divud-separate), sox and GNU time.
set -euo pipefail

if [ $# -lt 1 ]; then
  sed -n '6,16p' "$0" >&2
  exit 2
fi
models=$(readlink -f "$1")
seconds=${2:-60}
threads=${THREADS:-2}
niceness=${NICENESS:-5}
read -r -a qualities <<< "${QUALITIES:-standard best}"
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${PROGRAM:-$root/build/src/vela-divud-separate}
[ -x "$program" ] || { echo "no $program: build the target vela-divud-separate first" >&2; exit 2; }
work=$(mktemp -d)
# The folder's measured speeds are set aside while the runs measure their own, then put back.
[ -f "$models/speeds.json" ] && mv "$models/speeds.json" "$work/speeds.saved"
trap '[ -f "$work/speeds.saved" ] && mv "$work/speeds.saved" "$models/speeds.json"; rm -rf "$work"' EXIT

stems=vocals,lead_vocals,bg_vocals,vocal_fx,drums,kick,snare,toms,cymbals,bass,guitar,piano,other
input="$work/song.wav"
sox -R -n -r 44100 -c 2 -b 16 "$input" synth "$seconds" pinknoise brownnoise vol 0.3 2> /dev/null

for quality in "${qualities[@]}"; do
  out="$work/out_$quality"
  protocol="$work/protocol_$quality.jsonl"
  mkdir -p "$out"
  rm -f "$models/speeds.json"
  args=(--quality "$quality")
  if [ "$quality" = top ]; then
    args=(--quality best --model vocals=mel_band_roformer_kim --model lead_vocals=mel_band_roformer_karaoke
      --model vocal_fx=mel_band_roformer_dereverb --model drums=scnet_xl_ihf --model bass=scnet_xl_ihf)
  fi
  echo "$quality, ${seconds} s of audio, $threads threads: running" >&2
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" nice -n "$niceness" \
    "$program" "$input" --output "$out" --models "$models" --model-url http://127.0.0.1:1/ \
    --threads "$threads" "${args[@]}" --stems "$stems" > "$protocol" 2> "$work/stderr" || true
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  if ! grep -q '"type": "complete"' "$protocol"; then
    echo "$quality failed:" >&2
    grep '"type": "error"' "$protocol" >&2 || tail -5 "$work/stderr" >&2
    continue
  fi
  read -r wall user sys rss < "$work/time"
  echo "== $quality: $(grep -c '"stem_done"' "$protocol") stems; load average before $load_before, after $load_after"
  grep -o '\[step\] [^"]*' "$protocol" | sed 's/^/  /'
  awk -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v a="$seconds" 'BEGIN {
    printf "  total: %.1f s wall, %.1f s CPU (%.2f wall s and %.2f CPU s per s of audio), peak RSS %.0f MB\n",
      w, u + s, w / a, (u + s) / a, r / 1024 }'
done
