#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times the built-in RoFormer against the reference trainer's demix on the same files and input.

    /usr/bin/python3 bench/neural/compare_roformer.py [--refs REFS] [--seconds S] [--runs N] \
        BUILD_DIR MODELS_DIR NAME TYPE

MODELS_DIR/NAME.ckpt and NAME.yaml: full-size random-weight files from
tools/make_roformer_fixtures.py (full); TYPE: bs_roformer or mel_band_roformer. Writes a stereo
input of S seconds (default 60), then runs ours and the reference in turn, A B A B …, each in its
own process with 2 compute threads on the BLAS that libblas.so.3 selects, under /usr/bin/time
for CPU time and peak RSS. Prints per run and as medians: the apply's wall time, the process's
CPU time and peak RSS of both, their ratios, seconds of compute per second of audio, and the
signal-to-difference ratio of every stem of ours against the reference. Then ours once more
with --profile: where one chunk's time goes, per layer type.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

REFERENCE = r'''
import sys, time, types, numpy as np, torch, yaml
sys.path[:0] = sys.argv[5].split(":")
absl = types.ModuleType("absl"); absl.logging = types.SimpleNamespace(warning=print, info=print)
sys.modules["absl"] = absl; sys.modules["absl.logging"] = absl.logging
sys.path.insert(0, sys.argv[6])
import make_roformer_fixtures as gen
librosa = types.ModuleType("librosa"); librosa.filters = types.SimpleNamespace(mel=gen.librosa_mel(gen.Path(sys.argv[7])))
sys.modules["librosa"] = librosa; sys.modules["librosa.filters"] = librosa.filters
from ml_collections import ConfigDict
from utils.model_utils import demix
from utils.settings import get_model_from_config
torch.set_num_threads(2)
model_type, ckpt, config_path = sys.argv[1], sys.argv[2], sys.argv[3]
with open(config_path) as f:
    config = ConfigDict(yaml.load(f, Loader=yaml.FullLoader))
model, config = get_model_from_config(model_type, config_path)
model.load_state_dict(torch.load(ckpt, map_location="cpu"))
model.eval()
mix = np.fromfile(sys.argv[4], dtype="<f4").reshape(-1, 2).T.copy()
t = time.perf_counter()
with torch.no_grad():
    out = demix(config, model, mix, torch.device("cpu"), model_type, pbar=False)
print("apply %.3f s" % (time.perf_counter() - t))
stems = [config.training.target_instrument] if config.training.get("target_instrument") else list(config.training.instruments)
np.stack([out[s] for s in stems]).astype("<f4").tofile(sys.argv[4] + ".ref")
'''


def timed(cmd):
    res = subprocess.run(["/usr/bin/time", "-f", "peak_rss_kb %M cpu_s %U %S"] + cmd,
                         capture_output=True, text=True)
    if res.returncode:
        sys.exit(f"{cmd[0]} failed:\n{res.stdout}\n{res.stderr}")
    apply_s = float(re.search(r"apply ([0-9.]+) s", res.stdout).group(1))
    m = re.search(r"peak_rss_kb (\d+) cpu_s ([0-9.]+) ([0-9.]+)", res.stderr)
    return apply_s, int(m.group(1)) / 1024, float(m.group(2)) + float(m.group(3))


def sdr(ref, ours):
    noise = np.sum((ref.astype(np.float64) - ours) ** 2)
    return float("inf") if noise == 0 else 10 * np.log10(np.sum(ref.astype(np.float64) ** 2) / noise)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--refs", type=Path, default=Path("/work/refs"))
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("build", type=Path)
    parser.add_argument("models", type=Path)
    parser.add_argument("name")
    parser.add_argument("type", choices=["bs_roformer", "mel_band_roformer"])
    args = parser.parse_args()
    refs = args.refs
    paths = ":".join(str(refs / p) for p in ["Music-Source-Separation-Training", "einops",
                                              "rotary-embedding-torch", "beartype", "ml_collections"])
    tools = Path(__file__).resolve().parents[2] / "tools"
    ckpt = args.models / f"{args.name}.ckpt"
    config = args.models / f"{args.name}.yaml"
    ours_bin = args.build / "bench/neural/roformer_apply_bench"
    frames = int(args.seconds * 44100)
    rng = np.random.default_rng(5)
    t = np.arange(frames) / 44100
    mix = np.stack([0.3 * np.sin(2 * np.pi * 220 * t), 0.2 * np.sin(2 * np.pi * 331 * t + 0.5)])
    mix += 0.1 * rng.standard_normal(mix.shape)
    with tempfile.TemporaryDirectory() as tmp:
        inp = os.path.join(tmp, "mix.f32")
        ours_out = os.path.join(tmp, "ours.f32")
        script = os.path.join(tmp, "reference.py")
        Path(script).write_text(REFERENCE)
        mix.T.astype("<f4").tofile(inp)
        ours_cmd = [str(ours_bin), "2", args.type, str(ckpt), str(config), inp, ours_out]
        ref_cmd = ["/usr/bin/python3", script, args.type, str(ckpt), str(config), inp, paths,
                   str(tools), str(refs)]
        rows = []
        for run in range(args.runs):
            o = timed(ours_cmd)
            r = timed(ref_cmd)
            rows.append((o, r))
            print(f"run {run + 1}: ours apply {o[0]:.1f} s cpu {o[2]:.1f} s rss {o[1]:.0f} MiB | "
                  f"reference apply {r[0]:.1f} s cpu {r[2]:.1f} s rss {r[1]:.0f} MiB | "
                  f"time ratio {o[0] / r[0]:.2f} cpu ratio {o[2] / r[2]:.2f}", flush=True)
        med = lambda f: statistics.median(f(o, r) for o, r in rows)
        print(f"median apply: ours {med(lambda o, r: o[0]):.1f} s, reference {med(lambda o, r: r[0]):.1f} s, "
              f"ratio {med(lambda o, r: o[0] / r[0]):.2f} (goal <= 0.8)")
        print(f"median process CPU: ours {med(lambda o, r: o[2]):.1f} s, reference {med(lambda o, r: r[2]):.1f} s, "
              f"ratio {med(lambda o, r: o[2] / r[2]):.2f}")
        print(f"peak RSS: ours {med(lambda o, r: o[1]):.0f} MiB, reference {med(lambda o, r: r[1]):.0f} MiB, "
              f"ratio {med(lambda o, r: o[1] / r[1]):.2f} (goal <= 0.5)")
        print(f"compute per second of audio: ours {med(lambda o, r: o[0]) / args.seconds:.2f} s/s, "
              f"reference {med(lambda o, r: r[0]) / args.seconds:.2f} s/s")
        ref = np.fromfile(inp + ".ref", dtype="<f4")
        ours = np.fromfile(ours_out, dtype="<f4")
        planes = ref.size // frames
        for p in range(planes):
            a, b = ref[p * frames:(p + 1) * frames], ours[p * frames:(p + 1) * frames]
            print(f"stem {p // 2} channel {p % 2}: {sdr(a, b):.1f} dB (goal >= 60)")
        subprocess.run([str(ours_bin), "--profile", "2", args.type, str(ckpt), str(config), inp, ours_out])


if __name__ == "__main__":
    main()
