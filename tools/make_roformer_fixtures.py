#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes RoFormer model files and reference outputs for the built-in separator's tests and
benchmark, computed by the reference trainer's own code.

Needs Debian's Python and torch (/usr/bin/python3) and the fetched sources of the trainer and of
the pure-Python packages it imports, e.g. with REFS=/work/refs:

    /usr/bin/python3 tools/make_roformer_fixtures.py --refs $REFS small OUT
    /usr/bin/python3 tools/make_roformer_fixtures.py --refs $REFS full OUT

`small` writes the committed test fixtures: small random-weight Band-Split and Mel-Band models
(with and without output gates, 1 and 2 stems, float32 and float16 files, a linear-attention
layer and skip connections in the 2-stem ones), each as checkpoint + YAML config, a short
stereo input, and per model the bare forward of one chunk and the whole chunked apply (the
trainer's demix) of the input; plus the apply of an input shorter than one chunk, and the
mel band indices of the published Mel-Band config. Outputs are float32 little-endian, planar
stems x channels x frames. `full` writes random-weight files with the hyper-parameters of the
published viperx BS-RoFormer 1297 and Kim Mel-Band RoFormer for the benchmark.

The reference imports two packages its inference does not need in full: a logging shim
stands in for absl, and the mel filterbank function is taken from librosa's own source
(its package imports pull in much more).
"""
import argparse
import ast
import math
import sys
import types
import typing
import warnings
from pathlib import Path

import numpy as np
import torch
import yaml


def librosa_mel(refs):
    """librosa.filters.mel, compiled from the fetched source without its package imports."""
    wanted = {"filters.py": ["mel"], "core/convert.py": ["fft_frequencies", "mel_frequencies",
                                                         "hz_to_mel", "mel_to_hz"]}
    namespace = {"np": np, "warnings": warnings, "ParameterError": ValueError, "cast": typing.cast,
                 "util": types.SimpleNamespace(normalize=None)}
    for file, names in wanted.items():
        tree = ast.parse((refs / "librosa/librosa" / file).read_text())
        chosen = {}
        for node in tree.body:
            if isinstance(node, ast.FunctionDef) and node.name in names:
                node.decorator_list = []
                node.returns = None
                for a in node.args.args + node.args.kwonlyargs:
                    a.annotation = None
                chosen[node.name] = node  # the last definition: the implementation
        module = ast.Module(body=list(chosen.values()), type_ignores=[])
        exec(compile(ast.fix_missing_locations(module), file, "exec"), namespace)
    return namespace["mel"]


def set_up_imports(refs):
    for package in ["Music-Source-Separation-Training", "einops", "rotary-embedding-torch",
                    "beartype", "ml_collections"]:
        sys.path.insert(0, str(refs / package))
    absl = types.ModuleType("absl")
    absl.logging = types.SimpleNamespace(warning=print, info=print, error=print)
    sys.modules["absl"] = absl
    sys.modules["absl.logging"] = absl.logging
    librosa = types.ModuleType("librosa")
    librosa.filters = types.SimpleNamespace(mel=librosa_mel(refs))
    sys.modules["librosa"] = librosa
    sys.modules["librosa.filters"] = librosa.filters


class Tuple(list):
    """A list written as the trainer writes tuples in its configs."""


def tuple_representer(dumper, data):
    return dumper.represent_sequence("tag:yaml.org,2002:python/tuple", list(data))


yaml.add_representer(Tuple, tuple_representer)


def config_for(model, instruments, target, chunk, overlap):
    config = {
        "audio": {"chunk_size": chunk, "num_channels": 2, "sample_rate": 44100,
                  "hop_length": model["stft_hop_length"], "n_fft": model["stft_n_fft"]},
        "model": dict(model, multi_stft_resolutions_window_sizes=Tuple([256, 128]),
                      multi_stft_hop_size=147, multi_stft_normalized=False),
        "training": {"instruments": instruments, "batch_size": 2, "use_amp": True},
        "inference": {"batch_size": 1, "num_overlap": overlap},
    }
    if "freqs_per_bands" in model:
        config["model"]["freqs_per_bands"] = Tuple(model["freqs_per_bands"])
    if target:
        config["training"]["target_instrument"] = target
    return config


SMALL_BANDS = [2] * 8 + [4] * 4 + [8] * 2 + [17]  # 65 bins: n_fft 128
SMALL = dict(dim=24, depth=2, stereo=True, time_transformer_depth=1, freq_transformer_depth=1,
             linear_transformer_depth=0, dim_head=8, heads=2, attn_dropout=0.0, ff_dropout=0.0,
             flash_attn=False, dim_freqs_in=65, stft_n_fft=128, stft_hop_length=32,
             stft_win_length=128, stft_normalized=False, mask_estimator_depth=2,
             multi_stft_resolution_loss_weight=1.0, mlp_expansion_factor=1)
SMALL_CHUNK = 32 * 160  # a multiple of the hop, as the Mel-Band model needs

CASES = [
    # name, family, options, stems, target, gates, half
    ("bs1", "bs_roformer", dict(SMALL, num_stems=1, freqs_per_bands=SMALL_BANDS),
     ["vocals", "other"], "vocals", True, False),
    ("bs2", "bs_roformer", dict(SMALL, num_stems=2, freqs_per_bands=SMALL_BANDS,
                                 linear_transformer_depth=1, skip_connection=True,
                                 stft_normalized=True, zero_dc=False),
     ["vocals", "other"], None, False, True),
    ("mel1", "mel_band_roformer", dict(SMALL, num_stems=1, num_bands=10, sample_rate=44100),
     ["dry", "reverb"], "dry", True, True),
    ("mel2", "mel_band_roformer", dict(SMALL, num_stems=2, num_bands=10, sample_rate=44100,
                                        mask_estimator_depth=1, skip_connection=True,
                                        linear_transformer_depth=1),
     ["vocals", "other"], None, False, False),
]

# The published checkpoints' hyper-parameters (configs under configs/viperx and
# configs/KimberleyJensen of the trainer), with the reference's non-flash attention.
VIPERX_BANDS = [2] * 24 + [4] * 12 + [12] * 8 + [24] * 8 + [48] * 8 + [128, 129]
FULL_COMMON = dict(stereo=True, time_transformer_depth=1, freq_transformer_depth=1,
                   dim_head=64, heads=8, attn_dropout=0.0, ff_dropout=0.0, flash_attn=False,
                   dim_freqs_in=1025, stft_n_fft=2048, stft_hop_length=441, stft_win_length=2048,
                   stft_normalized=False, mask_estimator_depth=2,
                   multi_stft_resolution_loss_weight=1.0)
FULL_CASES = [
    ("viperx1297", "bs_roformer", dict(FULL_COMMON, dim=512, depth=12, num_stems=1,
                                       linear_transformer_depth=0, freqs_per_bands=VIPERX_BANDS),
     ["vocals", "other"], "vocals", True, False),
    ("kim_melband", "mel_band_roformer", dict(FULL_COMMON, dim=384, depth=6, num_stems=1,
                                              num_bands=60, sample_rate=44100),
     ["vocals", "other"], "vocals", True, False),
]


def build(family, options, gates, seed):
    from models.bs_roformer import BSRoformer, MelBandRoformer
    torch.manual_seed(seed)
    kwargs = {k: v for k, v in options.items()}
    for key in ("freqs_per_bands",):
        if key in kwargs:
            kwargs[key] = tuple(kwargs[key])
    model = (BSRoformer if family == "bs_roformer" else MelBandRoformer)(**kwargs)
    with torch.no_grad():
        # Random weights that make every path matter: norms away from one, gates spread out.
        for name, p in model.named_parameters():
            if name.endswith("gamma"):
                p.uniform_(0.5, 1.5)
            elif name.endswith("temperature"):
                p.uniform_(-0.5, 0.5)
            elif name.endswith("rotary_embed.freqs"):
                continue
            elif p.dim() >= 2:
                p.normal_(0, 1.0 / math.sqrt(p.shape[1]))
            else:
                p.normal_(0, 0.3)
        if not gates:
            # No gates: sigmoid(+inf) = 1 exactly, and the file leaves them out.
            for module in model.modules():
                if hasattr(module, "to_gates"):
                    module.to_gates.weight.zero_()
                    module.to_gates.bias.fill_(float("inf"))
    model.eval()
    return model


def state_of(model, gates, half):
    state = {k: v.detach().clone() for k, v in model.state_dict().items()
             if gates or ".to_gates." not in k}
    if half:
        state = {k: v.half() for k, v in state.items()}
    return state


def music(frames, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / 44100.0
    left = 0.3 * np.sin(2 * np.pi * 220 * t) + 0.2 * np.sin(2 * np.pi * 1375 * t * (1 + 0.1 * t))
    right = 0.25 * np.sin(2 * np.pi * 330 * t + 0.5) + 0.15 * np.sign(np.sin(2 * np.pi * 3 * t))
    mix = np.stack([left, right]) + 0.05 * rng.standard_normal((2, frames))
    return mix.astype(np.float32)


def demix_reference(config_dict, model, mix):
    from ml_collections import ConfigDict
    from utils.model_utils import demix
    config = ConfigDict(config_dict)
    with torch.no_grad():
        out = demix(config, model, mix, torch.device("cpu"), config_dict["_type"], pbar=False)
    return out


def write_case(out_dir, name, family, options, instruments, target, gates, half, chunk,
               overlap, seed, mix, short=None):
    model = build(family, options, gates, seed)
    if half:
        # The file holds float16 weights; the reference computes with them widened to float32.
        with torch.no_grad():
            for p in model.parameters():
                p.copy_(p.half().float())
    torch.save(state_of(model, gates, half), out_dir / f"{name}.ckpt")
    config = config_for(options, instruments, target, chunk, overlap)
    with open(out_dir / f"{name}.yaml", "w") as f:
        yaml.dump(config, f, sort_keys=False)
    results = {}
    if mix is not None:
        with torch.no_grad():
            forward = model(torch.from_numpy(mix[:, :chunk]).unsqueeze(0))
        if forward.dim() == 3:  # the Mel-Band model drops a single stem's axis
            forward = forward.unsqueeze(1)
        forward.squeeze(0).numpy().astype("<f4").tofile(out_dir / f"{name}_forward.f32")
        config["_type"] = family
        applied = demix_reference(config, model, mix)
        stems = [target] if target else instruments
        np.stack([applied[s] for s in stems]).astype("<f4").tofile(out_dir / f"{name}_apply.f32")
        if short is not None:
            applied = demix_reference(config, model, short)
            np.stack([applied[s] for s in stems]).astype("<f4").tofile(
                out_dir / f"{name}_short_apply.f32")
        results["stems"] = stems
    return model


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--refs", type=Path, default=Path("/work/refs"))
    parser.add_argument("what", choices=["small", "full"])
    parser.add_argument("out", type=Path)
    parser.add_argument("--only", nargs="*", help="write only these parts (model names, tiny, rows)")
    args = parser.parse_args()
    set_up_imports(args.refs)
    args.out.mkdir(parents=True, exist_ok=True)
    torch.set_num_threads(2)

    if args.what == "full":
        for i, (name, family, options, instruments, target, gates, half) in enumerate(FULL_CASES):
            write_case(args.out, name, family, options, instruments, target, gates, half,
                       352800, 2, 100 + i, None)
        return

    # Not a multiple of the hop, several chunks long; and one shorter than a chunk.
    mix = music(4 * SMALL_CHUNK + 1237, 1)
    short = np.ascontiguousarray(mix[:, : SMALL_CHUNK // 2 + 301])
    mix.astype("<f4").tofile(args.out / "mix.f32")
    for i, (name, family, options, instruments, target, gates, half) in enumerate(CASES):
        if args.only and name not in args.only:
            continue
        write_case(args.out, name, family, options, instruments, target, gates, half,
                   SMALL_CHUNK, 2 if i % 2 == 0 else 3, 10 + i, mix,
                   short if name in ("bs1", "mel2") else None)

    if not args.only or "rows" in args.only:
        # The band rows of the published Mel-Band model, from the reference's own construction.
        from models.bs_roformer import MelBandRoformer
        kim = dict(FULL_CASES[1][2])
        model = MelBandRoformer(**dict(kim, dim=8, depth=1))
        model.freq_indices.numpy().astype("<i4").tofile(args.out / "kim_mel_rows.i32")
    if not args.only or "tiny" in args.only:
        write_tiny(args.out)


def write_tiny(out_dir):
    """A model of a few kilobytes, its file as the trainers wrap it, and files that do not fit it."""
    options = dict(SMALL, dim=8, depth=1, heads=1, num_stems=1, mask_estimator_depth=1,
                   freqs_per_bands=[32, 33])
    model = build("bs_roformer", options, True, 99)
    state = state_of(model, True, False)
    config = config_for(options, ["vocals", "other"], "vocals", SMALL_CHUNK, 2)
    with open(out_dir / "tiny.yaml", "w") as f:
        yaml.dump(config, f, sort_keys=False)
    torch.save(state, out_dir / "tiny.ckpt")
    torch.save({"state_dict": state, "epoch": 3}, out_dir / "tiny_state_dict.ckpt")
    torch.save({"model_state_dict": state}, out_dir / "tiny_model_state_dict.ckpt")
    torch.save({"state": state}, out_dir / "tiny_state.ckpt")
    missing = dict(state)
    del missing["final_norm.gamma"]
    torch.save(missing, out_dir / "tiny_missing.ckpt")
    torch.save(dict(state, **{"extra.weight": torch.ones(2)}), out_dir / "tiny_extra.ckpt")
    torch.save(dict(state, **{"band_split.to_features.0.1.weight": torch.ones(8, 3)}),
               out_dir / "tiny_shape.ckpt")


if __name__ == "__main__":
    main()
