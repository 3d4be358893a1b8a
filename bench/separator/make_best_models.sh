#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A models folder for best_vs_standard.sh: the full-size random-weight files of the generators
# under the catalogue's file names (hard links, so nothing is copied), with the configs the
# catalogue's models have. The karaoke and de-reverb models are Mel-Band RoFormers of Kim's size
# (their published checkpoints are of that size), their configs naming their own sources. The
# DrumSep checkpoint is the five-stem one with the published six-stem model's chunk (3 s): the
# same network, so the same time per second of audio.
#
# usage: bench/separator/make_best_models.sh OUT DEMUCS ROFORMER MSST
#   DEMUCS    the folder of tools/make_neural_fixtures.py full
#   ROFORMER  the folder of tools/make_roformer_fixtures.py full
#   MSST      the folder of tools/make_msst_fixtures.py full
set -euo pipefail

if [ $# -ne 4 ]; then
  sed -n '10,13p' "$0" >&2
  exit 2
fi
out=$1 demucs=$2 roformer=$3 msst=$4
mkdir -p "$out"
link() { ln -f "$1" "$out/$2"; }

link "$demucs/htdemucs.th" 955717e8-8726e21a.th
link "$demucs/htdemucs_6s.th" 5c90dfd2-34c22ccb.th
ft=(f7e0c4bc-ba3fe64a.th d12395a8-e57c48e6.th 92cfc3b6-ef3bcb9c.th 04573f0d-f3cf25b2.th)
for k in 0 1 2 3; do link "$demucs/htdemucs_ft_$k.th" "${ft[$k]}"; done

link "$roformer/kim_melband.ckpt" MelBandRoformer.ckpt
cp "$roformer/kim_melband.yaml" "$out/config_vocals_mel_band_roformer_kj.yaml"
link "$roformer/viperx1297.ckpt" model_bs_roformer_ep_317_sdr_12.9755.ckpt
cp "$roformer/viperx1297.yaml" "$out/model_bs_roformer_ep_317_sdr_12.9755.yaml"
karaoke=mel_band_roformer_karaoke_aufr33_viperx_sdr_10.1956
link "$roformer/kim_melband.ckpt" "$karaoke.ckpt"
sed -e 's/^  - other$/  - instrumental/' "$roformer/kim_melband.yaml" > "$out/${karaoke}_config.yaml"
link "$roformer/kim_melband.ckpt" dereverb_mel_band_roformer_anvuew_sdr_19.1729.ckpt
sed -e 's/^  - vocals$/  - noreverb/' -e 's/^  - other$/  - reverb/' \
  -e 's/target_instrument: vocals/target_instrument: noreverb/' \
  "$roformer/kim_melband.yaml" > "$out/dereverb_mel_band_roformer_anvuew.yaml"

link "$msst/mdx23c_drumsep.ckpt" MDX23C-DrumSep-aufr33-jarredou.ckpt
sed -e 's/chunk_size: 523776/chunk_size: 130560/' -e 's/dim_t: 1024/dim_t: 256/g' \
  "$msst/mdx23c_drumsep.yaml" > "$out/config_drumsep_mdx23c.yaml"
link "$msst/scnet_xl_ihf.ckpt" model_scnet_ep_36_sdr_10.0891.ckpt
cp "$msst/scnet_xl_ihf.yaml" "$out/config_musdb18_scnet_xl_more_wide_v5.yaml"
echo "models in $out"
