#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes model files, configs and reference outputs for the Demucs v3 hybrid family ("hdemucs")
as the trainer builds and applies it from a YAML config (`model: hdemucs`).

Needs Debian's Python and torch (/usr/bin/python3) and the fetched reference sources:

    /usr/bin/python3 tools/make_hdemucs_fixtures.py small OUT [REFS]
    /usr/bin/python3 tools/make_hdemucs_fixtures.py full OUT [REFS]

REFS (default /work/refs) holds Music-Source-Separation-Training and demucs. `small` writes the
committed test fixtures: a narrow random-weight model with the options of the published DrumSep
config (frequency layers, a last frequency layer where the branches merge, a time-only layer
below it, residual branches with LSTMs and local attention in the deepest layers), its weight
file as published (bare half and "state"-wrapped float32), its config, and the reference outputs
of one bare forward and of the trainer's whole chunked apply (float32 little-endian, planar
sources x channels x frames) over the inputs tools/make_msst_fixtures.py wrote. `full` writes a
random-weight file with the published DrumSep hyper-parameters for the benchmark.
"""
import sys
import types
from pathlib import Path

import numpy as np
import torch

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_msst_fixtures as msst  # noqa: E402

FIXTURES = Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "neural"

HDEMUCS_OPTIONS = {
    "channels": 48, "channels_time": None, "growth": 2, "nfft": 4096, "wiener_iters": 0,
    "end_iters": 0, "wiener_residual": False, "cac": True, "depth": 6, "rewrite": True,
    "hybrid": True, "hybrid_old": False, "multi_freqs": [], "multi_freqs_depth": 3,
    "freq_emb": 0.2, "emb_scale": 10, "emb_smooth": True, "kernel_size": 8, "stride": 4,
    "time_stride": 2, "context": 1, "context_enc": 0, "norm_starts": 4, "norm_groups": 4,
    "dconv_mode": 1, "dconv_depth": 2, "dconv_comp": 4, "dconv_attn": 4, "dconv_lstm": 4,
    "dconv_init": 0.001, "rescale": 0.1,
}

# The published DrumSep model (release v1.0.5, configs/config_drumsep.yaml).
DRUMSEP = {
    "audio": {"chunk_size": 1764000, "min_mean_abs": 0.0, "hop_length": 1024},
    "training": {"batch_size": 8, "segment": 40, "shift": 1, "samplerate": 44100, "channels": 2,
                 "normalize": True, "instruments": ["kick", "snare", "cymbals", "toms"],
                 "target_instrument": None, "use_amp": False},
    "inference": {"num_overlap": 4, "batch_size": 8},
    "model": "hdemucs",
    "hdemucs": HDEMUCS_OPTIONS,
}

# Narrow and shallow, same options: nfft 64 leaves 32 bins, one frequency layer takes them to 8,
# the last frequency layer (kernel 8) to 1 where the time branch joins, and one time-only layer
# follows. A 1 s chunk at 4000 Hz gives 250 frames at the merge, so the LSTMs there run in
# overlapping pieces of 200 steps as in the full model.
SMALL = dict(
    DRUMSEP,
    audio={"chunk_size": 4000, "min_mean_abs": 0.0, "hop_length": 16},
    training=dict(DRUMSEP["training"], segment=1, samplerate=4000),
    hdemucs=dict(HDEMUCS_OPTIONS, channels=8, nfft=64, depth=3, norm_starts=1, dconv_attn=1,
                 dconv_lstm=1),
)


def import_references():
    msst.import_references()
    sys.path.insert(0, str(msst.REFS / "einops"))
    # The hybrid model's modules import a Wiener filter, a resampler, a config library and a
    # logger that its complex-as-channels forward never calls.
    stubs = {"openunmix": {}, "openunmix.filtering": {"wiener": None}, "julius": {},
             "omegaconf": {"OmegaConf": None}, "dora": {}, "dora.log": {"fatal": None}}
    for name, attributes in stubs.items():
        module = types.ModuleType(name)
        module.__dict__.update(attributes)
        sys.modules.setdefault(name, module)


def make_hdemucs(config, seed):
    """As the trainer's get_model builds it from the config."""
    from demucs.hdemucs import HDemucs
    torch.manual_seed(seed)
    t = config["training"]
    model = HDemucs(sources=list(t["instruments"]), audio_channels=t["channels"],
                    samplerate=t["samplerate"], segment=t["segment"], **config["hdemucs"])
    return msst.randomize(model, seed)


def small(out):
    mixes = {"mix": np.fromfile(FIXTURES / "msst_mix.f32", dtype="<f4").reshape(2, -1),
             "short": np.fromfile(FIXTURES / "msst_short.f32", dtype="<f4").reshape(2, -1)}
    # Six seconds of the common input: six chunk starts, the last chunk mostly past the end.
    mixes["mix"] = np.ascontiguousarray(mixes["mix"][:, :6001])
    model = make_hdemucs(SMALL, 5)
    msst.write_yaml(SMALL, out / "hdemucs_small.yaml")
    msst.save_state(model.state_dict(), out / "hdemucs_small.th", half=True)
    msst.save_state(model.state_dict(), out / "hdemucs_small_f32.th", half=False, wrap="state")
    from utils.model_utils import demix
    with torch.inference_mode():
        # A bare forward of a length no multiple of the hop.
        first = torch.from_numpy(mixes["mix"][:, :3333].copy())[None]
        msst.planar(model(first)[0].numpy()).tofile(out / "hdemucs_small_forward.f32")
    cfg = msst.attr(SMALL)
    for key, mix in mixes.items():
        # The trainer applies this family as it applies its Demucs models ("htdemucs" mode).
        res = demix(cfg, model, mix, torch.device("cpu"), "htdemucs")
        msst.planar(np.stack([res[s] for s in res])).tofile(out / f"hdemucs_small_{key}_apply.f32")


def full(out):
    model = make_hdemucs(DRUMSEP, 5)
    msst.write_yaml(DRUMSEP, out / "hdemucs_drumsep.yaml")
    msst.save_state(model.state_dict(), out / "hdemucs_drumsep.th", half=False)
    print("parameters", sum(p.numel() for p in model.parameters()))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("small", "full"):
        sys.exit(__doc__)
    if len(sys.argv) > 3:
        msst.REFS = Path(sys.argv[3])
        msst.MSST = msst.REFS / "Music-Source-Separation-Training"
    import_references()
    torch.set_num_threads(2)
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    (small if sys.argv[1] == "small" else full)(out)


if __name__ == "__main__":
    main()
