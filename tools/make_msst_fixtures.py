#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes model files, configs and reference outputs for the config-driven model families
(TFC-TDF v3 "mdx23c", SCNet "scnet"); the Demucs v3 hybrid ("hdemucs") has its own writer,
tools/make_hdemucs_fixtures.py, which shares these helpers.

Needs Debian's Python and torch (/usr/bin/python3) and the fetched reference sources:

    /usr/bin/python3 tools/make_msst_fixtures.py small OUT [REFS]
    /usr/bin/python3 tools/make_msst_fixtures.py full OUT [REFS]

REFS (default /work/refs) holds Music-Source-Separation-Training and demucs. `small` writes the
committed test fixtures: narrow random-weight models of each family, their weight files as
published (bare or wrapped state dicts, half and float32), their YAML configs, two inputs (one
shorter than a chunk) and the reference outputs of one bare forward and of the reference's whole
chunked apply (float32 little-endian, planar sources x channels x frames). `full` writes
random-weight files with the published full-size hyper-parameters for the benchmark.
"""
import io
import sys
import types
from pathlib import Path

import numpy as np
import torch
import yaml

REFS = Path(sys.argv[3] if len(sys.argv) > 3 else "/work/refs")
MSST = REFS / "Music-Source-Separation-Training"


class AttrDict(dict):
    """The attribute access the reference code expects of its config objects."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError as e:
            raise AttributeError(name) from e


def attr(value):
    if isinstance(value, dict):
        return AttrDict({k: attr(v) for k, v in value.items()})
    if isinstance(value, list):
        return [attr(v) for v in value]
    return value


def import_references():
    # The training helpers import a config library the forward pass and demix never use.
    stub = types.ModuleType("ml_collections")
    stub.ConfigDict = AttrDict
    sys.modules.setdefault("ml_collections", stub)
    sys.path[:0] = [str(MSST), str(REFS / "demucs")]


def randomize(model, seed):
    """Random weights that make every branch matter, rounded to half precision so that the
    half and float32 files hold the same values."""
    torch.manual_seed(seed)
    with torch.no_grad():
        for name, p in model.named_parameters():
            if "norm" in name or p.dim() == 1:
                p.add_(0.2 * torch.randn_like(p))
            p.copy_(p.half().float())
        for name, b in model.named_buffers():
            if name.endswith("running_mean"):
                b.copy_((0.1 * torch.randn_like(b)).half().float())
            elif name.endswith("running_var"):
                b.copy_(torch.empty_like(b).uniform_(0.5, 1.5).half().float())
    model.eval()
    return model


def save_state(state, path, half, wrap=None, prefix=""):
    state = {prefix + k: (v.half() if half and v.is_floating_point() else v) for k, v in state.items()}
    if wrap:
        state = {wrap: state, "epoch": 36}
    buf = io.BytesIO()
    torch.save(state, buf)
    path.write_bytes(buf.getvalue())


def write_yaml(config, path):
    text = yaml.safe_dump(config, sort_keys=False)
    # Published configs carry tuples in their augmentation section; the reader must accept them.
    text += "augmentations:\n  mixup_probs: !!python/tuple\n  - 0.2\n  - 0.02\n"
    path.write_text(text)


def planar(x):
    return np.ascontiguousarray(x, dtype="<f4")


def test_input(frames, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / 44100.0
    left = 0.3 * np.sin(2 * np.pi * 220 * t) + 0.1 * rng.standard_normal(frames)
    right = 0.2 * np.sin(2 * np.pi * 330 * t + 0.5) + 0.1 * rng.standard_normal(frames)
    return np.stack([left, right]).astype(np.float32)


def reference_outputs(model, config, model_type, out, name, mixes):
    from utils.model_utils import demix

    chunk = config["audio"]["chunk_size"]
    with torch.inference_mode():
        first = torch.from_numpy(mixes["mix"][:, :chunk].copy())[None]
        planar(model(first)[0].numpy()).tofile(out / f"{name}_forward.f32")
    cfg = attr(config)
    for key, mix in mixes.items():
        res = demix(cfg, model, mix, torch.device("cpu"), model_type)
        planar(np.stack([res[s] for s in res])).tofile(out / f"{name}_{key}_apply.f32")


# Inference batch size 1 throughout: the reference's demix takes the fades of a whole batch from
# its last chunk, which silences the start of a song shorter than a batch; the built-in apply
# gives every chunk its own fades, which is what the reference does one chunk at a time.
MDX23C_SMALL = {
    "audio": {"chunk_size": 1920, "dim_f": 128, "dim_t": 16, "hop_length": 128, "n_fft": 512,
              "num_channels": 2, "sample_rate": 44100, "min_mean_abs": 0.001},
    "model": {"act": "gelu", "bottleneck_factor": 2, "growth": 4, "norm": "InstanceNorm",
              "num_blocks_per_scale": 2, "num_channels": 8, "num_scales": 2, "num_subbands": 2,
              "scale": [2, 2]},
    "training": {"batch_size": 6, "instruments": ["kick", "snare", "toms"], "target_instrument": None,
                 "use_amp": True},
    "inference": {"batch_size": 1, "dim_t": 16, "num_overlap": 4},
}

# The published DrumSep five-stem model (jarredou): n_fft 2048, 1024 bins, 5 scales of 128 + 128 k.
MDX23C_DRUMSEP = {
    "audio": {"chunk_size": 523776, "dim_f": 1024, "dim_t": 1024, "hop_length": 512, "n_fft": 2048,
              "num_channels": 2, "sample_rate": 44100, "min_mean_abs": 0.0},
    "model": {"act": "gelu", "bottleneck_factor": 4, "growth": 128, "norm": "InstanceNorm",
              "num_blocks_per_scale": 2, "num_channels": 128, "num_scales": 5, "num_subbands": 4,
              "scale": [2, 2]},
    "training": {"instruments": ["kick", "snare", "toms", "hh", "cymbals"], "target_instrument": None},
    "inference": {"batch_size": 1, "dim_t": 1024, "num_overlap": 4, "normalize": False},
}

SCNET_SMALL = {
    "audio": {"chunk_size": 3000, "num_channels": 2, "sample_rate": 44100, "min_mean_abs": 0.0},
    "model": {"sources": ["drums", "bass", "other", "vocals"], "audio_channels": 2, "dims": [4, 8, 12, 16],
              "nfft": 512, "hop_size": 128, "win_size": 512, "normalized": True,
              "band_SR": [0.225, 0.372, 0.403], "band_stride": [1, 4, 4], "band_kernel": [3, 4, 4],
              "conv_depths": [3, 2, 1], "compress": 4, "conv_kernel": 3, "num_dplayer": 4, "expand": 1},
    "training": {"instruments": ["drums", "bass", "other", "vocals"], "target_instrument": None},
    "inference": {"batch_size": 1, "dim_t": 16, "num_overlap": 2, "normalize": False},
}

# SCNet XL IHF (release v1.0.15, config_musdb18_scnet_xl_more_wide_v5.yaml).
SCNET_XL_IHF = {
    "audio": {"chunk_size": 485100, "num_channels": 2, "sample_rate": 44100, "min_mean_abs": 0.0},
    "model": {"sources": ["drums", "bass", "other", "vocals"], "audio_channels": 2, "dims": [4, 64, 128, 256],
              "nfft": 4096, "hop_size": 1024, "win_size": 4096, "normalized": True,
              "band_SR": [0.225, 0.372, 0.403], "band_stride": [1, 4, 4], "band_kernel": [3, 4, 4],
              "conv_depths": [3, 3, 3], "compress": 4, "conv_kernel": 3, "num_dplayer": 8, "expand": 1},
    "training": {"instruments": ["drums", "bass", "other", "vocals"], "target_instrument": None},
    "inference": {"batch_size": 1, "dim_t": 256, "num_overlap": 4, "normalize": False},
}


def make_mdx23c(config, seed):
    from models.mdx23c_tfc_tdf_v3 import TFC_TDF_net
    torch.manual_seed(seed)
    return randomize(TFC_TDF_net(attr(config)), seed)


def make_scnet(config, seed):
    from models.scnet import SCNet
    torch.manual_seed(seed)
    return randomize(SCNet(**config["model"]), seed)


def small(out):
    mixes = {"mix": test_input(9001, 1), "short": test_input(1500, 2)}
    for key, mix in mixes.items():
        planar(mix).tofile(out / f"msst_{key}.f32")

    model = make_mdx23c(MDX23C_SMALL, 1)
    write_yaml(MDX23C_SMALL, out / "mdx23c_small.yaml")
    save_state(model.state_dict(), out / "mdx23c_small.ckpt", half=True)
    save_state(model.state_dict(), out / "mdx23c_small_f32.ckpt", half=False, wrap="state_dict")
    reference_outputs(model, MDX23C_SMALL, "mdx23c", out, "mdx23c_small", mixes)

    batch = dict(MDX23C_SMALL, model=dict(MDX23C_SMALL["model"], norm="BatchNorm", act="elu1.5"),
                 training=dict(MDX23C_SMALL["training"], target_instrument="snare"))
    model = make_mdx23c(batch, 2)
    write_yaml(batch, out / "mdx23c_batchnorm.yaml")
    save_state(model.state_dict(), out / "mdx23c_batchnorm.ckpt", half=False)
    with torch.inference_mode():
        first = torch.from_numpy(mixes["mix"][:, :batch["audio"]["chunk_size"]].copy())[None]
        planar(model(first)[0].numpy()).tofile(out / "mdx23c_batchnorm_forward.f32")

    model = make_scnet(SCNET_SMALL, 3)
    write_yaml(SCNET_SMALL, out / "scnet_small.yaml")
    save_state(model.state_dict(), out / "scnet_small.ckpt", half=True)
    # The authors' own files: a training package with best_state, names prefixed by module.
    save_state(model.state_dict(), out / "scnet_small_authors.th", half=False, wrap="best_state",
               prefix="module.")
    reference_outputs(model, SCNET_SMALL, "scnet", out, "scnet_small", mixes)


def full(out):
    model = make_mdx23c(MDX23C_DRUMSEP, 1)
    write_yaml(MDX23C_DRUMSEP, out / "mdx23c_drumsep.yaml")
    save_state(model.state_dict(), out / "mdx23c_drumsep.ckpt", half=False)
    model = make_scnet(SCNET_XL_IHF, 3)
    write_yaml(SCNET_XL_IHF, out / "scnet_xl_ihf.yaml")
    save_state(model.state_dict(), out / "scnet_xl_ihf.ckpt", half=False)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("small", "full"):
        sys.exit(__doc__)
    import_references()
    torch.set_num_threads(2)
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    (small if sys.argv[1] == "small" else full)(out)


if __name__ == "__main__":
    main()
