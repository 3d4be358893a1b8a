#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes model files and reference outputs for the built-in separator's neural code.

Needs Debian's Python and torch (/usr/bin/python3) and the Demucs sources on PYTHONPATH
(plus small stand-ins for the imports its forward pass does not use), e.g.

    PYTHONPATH=/path/to/demucs:/path/to/stubs /usr/bin/python3 tools/make_neural_fixtures.py small OUT
    PYTHONPATH=... /usr/bin/python3 tools/make_neural_fixtures.py full OUT

`small` writes the committed test fixtures: small random-weight models of the released
architecture (4 and 6 sources, a bag of two), their files exactly as Demucs saves them (half and
float32), a short input and the reference outputs (float32 little-endian, planar
sources x channels x frames). `full` writes random-weight files with the released full-size
hyper-parameters (htdemucs, htdemucs_6s, the four members of htdemucs_ft) for the benchmark.
"""
import io
import sys
from fractions import Fraction
from pathlib import Path

import numpy as np
import torch

from demucs.apply import BagOfModels, apply_model
from demucs.htdemucs import HTDemucs
from demucs.states import serialize_model
from omegaconf import OmegaConf

SOURCES4 = ["drums", "bass", "other", "vocals"]
SOURCES6 = ["drums", "bass", "other", "vocals", "guitar", "piano"]

# The training configuration's defaults with the released models' overrides
# (5 transformer layers of 512 channels, residual branches in encoder and decoder).
FULL = dict(channels=48, channels_time=None, growth=2, nfft=4096, wiener_iters=0, end_iters=0,
            wiener_residual=False, cac=True, depth=4, rewrite=True, multi_freqs=[],
            multi_freqs_depth=3, freq_emb=0.2, emb_scale=10, emb_smooth=True, kernel_size=8,
            stride=4, time_stride=2, context=1, context_enc=0, norm_starts=4, norm_groups=4,
            dconv_mode=3, dconv_depth=2, dconv_comp=8, dconv_init=1e-3, bottom_channels=512,
            t_layers=5, t_hidden_scale=4.0, t_heads=8, t_dropout=0.02, t_layer_scale=True,
            t_gelu=True, t_emb="sin", t_max_positions=10000, t_max_period=10000.0,
            t_weight_pos_embed=1.0, t_cape_mean_normalize=True, t_cape_augment=True,
            t_cape_glob_loc_scale=[5000.0, 1.0, 1.4], t_sin_random_shift=0, t_norm_in=True,
            t_norm_in_group=False, t_group_norm=False, t_norm_first=True, t_norm_out=True,
            t_weight_decay=0.0, t_lr=None, t_sparse_self_attn=False, t_sparse_cross_attn=False,
            t_mask_type="diag", t_mask_random_seed=42, t_sparse_attn_window=400,
            t_global_window=100, t_sparsity=0.95, t_auto_sparsity=False, t_cross_first=False,
            rescale=0.1, samplerate=44100, segment=Fraction(39, 5), audio_channels=2)

# Same architecture, narrow: every layer type and branch of the full model, a few hundred KB.
SMALL = dict(FULL, channels=4, dconv_comp=4, bottom_channels=24, t_heads=4, t_hidden_scale=2.0,
             segment=Fraction(1, 4), norm_starts=2)


def make_model(kwargs, sources, seed):
    torch.manual_seed(seed)
    model = HTDemucs(sources=sources, **kwargs)
    # Random weights that make every branch matter: the initial layer scales and norms
    # would otherwise leave the residual and transformer paths close to silent.
    with torch.no_grad():
        for name, p in model.named_parameters():
            if name.endswith(".scale"):
                p.uniform_(0.2, 1.0)
            elif "norm" in name and name.endswith(".weight"):
                p.add_(0.2 * torch.randn_like(p))
            elif name.endswith(".bias"):
                p.add_(0.05 * torch.randn_like(p))
            # The released files hold half precision; the reference runs on the same values.
            p.copy_(p.half().float())
    model.eval()
    return model


def save(model, path, half):
    package = serialize_model(model, OmegaConf.create({"seed": 42, "dset": {"segment": 11}}),
                              half=half)
    buf = io.BytesIO()
    torch.save(package, buf)
    path.write_bytes(buf.getvalue())


def write_f32(tensor, path):
    path.write_bytes(tensor.detach().numpy().astype("<f4").tobytes())


def mix_signal(frames, seed):
    # Tones, a click track and noise: broadband, with silence-free structure at every scale.
    g = torch.Generator().manual_seed(seed)
    t = torch.arange(frames) / 44100
    left = 0.3 * torch.sin(2 * np.pi * 220 * t) + 0.1 * torch.randn(frames, generator=g)
    right = 0.2 * torch.sin(2 * np.pi * 331 * t + 0.5) + 0.1 * torch.randn(frames, generator=g)
    clicks = (torch.arange(frames) % 5000 < 40).float() * 0.5
    return torch.stack([left + clicks, right - clicks])[None]


def small(out):
    out.mkdir(parents=True, exist_ok=True)
    torch.set_num_threads(2)
    m4 = make_model(SMALL, SOURCES4, 1)
    save(m4, out / "small4.th", half=True)
    save(m4, out / "small4_f32.th", half=False)
    m6 = make_model(SMALL, SOURCES6, 2)
    save(m6, out / "small6.th", half=True)
    bag_a = make_model(SMALL, SOURCES4, 3)
    bag_b = make_model(SMALL, SOURCES4, 4)
    save(bag_a, out / "bag_a.th", half=True)
    save(bag_b, out / "bag_b.th", half=True)
    bag_weights = [[1.0, 0.5, 0.0, 1.0], [0.25, 1.0, 1.0, 0.0]]
    (out / "bag_weights.txt").write_text("\n".join(" ".join(str(w) for w in row)
                                                   for row in bag_weights) + "\n")

    # 0.6 s: four segments of 0.25 s at stride 0.1875 s, the last one partial.
    mix = mix_signal(26460, 7)
    write_f32(mix[0].t().contiguous(), out / "mix.f32")  # interleaved frames
    with torch.no_grad():
        segment = int(SMALL["segment"] * 44100)
        write_f32(m4(mix[..., :segment])[0], out / "small4_forward.f32")
        write_f32(apply_model(m4, mix, shifts=0, split=True, overlap=0.25)[0],
                  out / "small4_apply.f32")
        write_f32(apply_model(m6, mix, shifts=0, split=True, overlap=0.25)[0],
                  out / "small6_apply.f32")
        bag = BagOfModels([bag_a, bag_b], bag_weights)
        write_f32(apply_model(bag, mix, shifts=0, split=True, overlap=0.25)[0],
                  out / "bag_apply.f32")
        # A song shorter than one segment: padded on both sides, cut back.
        short = mix[..., :5000]
        write_f32(apply_model(m4, short, shifts=0, split=True, overlap=0.25)[0],
                  out / "small4_short_apply.f32")


def full(out):
    out.mkdir(parents=True, exist_ok=True)
    save(make_model(FULL, SOURCES4, 10), out / "htdemucs.th", half=True)
    save(make_model(FULL, SOURCES6, 11), out / "htdemucs_6s.th", half=True)
    for k in range(4):
        save(make_model(FULL, SOURCES4, 20 + k), out / f"htdemucs_ft_{k}.th", half=True)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("small", "full"):
        sys.exit(__doc__)
    {"small": small, "full": full}[sys.argv[1]](Path(sys.argv[2]))
