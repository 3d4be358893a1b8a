#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times the built-in model against the original apply_model on the same model file and input.

    PYTHONPATH=/path/to/demucs:/path/to/stubs /usr/bin/python3 bench/neural/compare_with_reference.py \
        BUILD_DIR MODEL.th [SECONDS]

MODEL.th: a full-size file from tools/make_neural_fixtures.py (full). Both run with THREADS
(default 2) compute threads on the BLAS that libblas.so.3 selects, one after the other, each in
its own process under /usr/bin/time for its peak RSS; ours also with its matrix work in bfloat16.
Prints the times (wall and process CPU), their ratios, the signal-to-difference ratio per source
(float32 against the reference, bfloat16 against float32) and the peak memory of each.
"""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

REFERENCE = r'''
import sys, time, numpy as np, torch
from demucs.states import load_model
from demucs.apply import apply_model
torch.set_num_threads(int(sys.argv[4]))
model = load_model(sys.argv[1])
model.eval()
mix = torch.from_numpy(np.fromfile(sys.argv[2], dtype="<f4").reshape(-1, 2).T.copy())[None]
t = time.perf_counter()
with torch.no_grad():
    out = apply_model(model, mix, shifts=0, split=True, overlap=0.25)
print("apply %.3f s" % (time.perf_counter() - t))
out[0].numpy().astype("<f4").tofile(sys.argv[3])
'''


def timed(cmd, env=None):
    res = subprocess.run(["/usr/bin/time", "-f", "peak_rss_kb %M cpu_s %U %S"] + cmd, capture_output=True,
                         text=True, env=env)
    if res.returncode:
        sys.exit(f"{cmd[0]} failed:\n{res.stdout}\n{res.stderr}")
    apply_s = float(re.search(r"apply ([0-9.]+) s", res.stdout).group(1))
    m = re.search(r"peak_rss_kb (\d+) cpu_s ([0-9.]+) ([0-9.]+)", res.stderr)
    # Process CPU time (load included) is steadier than wall time on a shared machine.
    return apply_s, int(m.group(1)), float(m.group(2)) + float(m.group(3))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, model = Path(sys.argv[1]), sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    frames = int(seconds * 44100)
    rng = np.random.default_rng(5)
    t = np.arange(frames) / 44100
    mix = np.stack([0.3 * np.sin(2 * np.pi * 220 * t), 0.2 * np.sin(2 * np.pi * 331 * t + 0.5)])
    mix += 0.1 * rng.standard_normal(mix.shape)
    with tempfile.TemporaryDirectory() as tmp:
        inp, ref_out, our_out = (os.path.join(tmp, n) for n in ("mix.f32", "ref.f32", "ours.f32"))
        mix.T.astype("<f4").tofile(inp)
        threads = os.environ.get("THREADS", "2")
        env = dict(os.environ, OMP_NUM_THREADS=threads)
        half_out = os.path.join(tmp, "half.f32")
        ref_s, ref_rss, ref_cpu = timed(["/usr/bin/python3", "-c", REFERENCE, model, inp, ref_out, threads], env)
        ours_cmd = [str(build / "bench/neural/neural_apply_bench"), threads, inp]
        our_s, our_rss, our_cpu = timed(ours_cmd + [our_out, model], env)
        half_s, half_rss, half_cpu = timed(ours_cmd + [half_out, model],
                                           dict(env, VELA_BENCH_PRECISION="bfloat16"))
        ref = np.fromfile(ref_out, dtype="<f4")
        ours = np.fromfile(our_out, dtype="<f4")
        half = np.fromfile(half_out, dtype="<f4")
        sources = ref.size // (2 * frames)
        ref, ours, half = ref.reshape(sources, -1), ours.reshape(sources, -1), half.reshape(sources, -1)

        def ratios(a, b):
            return [10 * np.log10(np.sum(r.astype(np.float64) ** 2) /
                                  max(np.sum((r.astype(np.float64) - o) ** 2), 1e-30)) for r, o in zip(a, b)]
        sdrs = ratios(ref, ours)
        half_sdrs = ratios(ours, half)
    print(f"input: {seconds:g} s stereo, model {model}")
    print(f"reference apply_model: {ref_s:.2f} s, peak RSS {ref_rss / 1024:.0f} MiB, "
          f"process CPU {ref_cpu:.1f} s")
    print(f"ours (streamed):       {our_s:.2f} s, peak RSS {our_rss / 1024:.0f} MiB, "
          f"process CPU {our_cpu:.1f} s")
    print(f"ours, bfloat16:        {half_s:.2f} s, peak RSS {half_rss / 1024:.0f} MiB, "
          f"process CPU {half_cpu:.1f} s")
    print(f"time ours / reference: {our_s / ref_s:.3f}, CPU {our_cpu / ref_cpu:.3f}")
    print(f"bfloat16 speed-up:     {our_s / half_s:.2f}, CPU {our_cpu / half_cpu:.2f}")
    print("SDR per source (dB): " + ", ".join(f"{s:.1f}" for s in sdrs))
    print("SDR bfloat16 against float32 per source (dB): " + ", ".join(f"{s:.1f}" for s in half_sdrs))
    if min(sdrs) < 60:
        sys.exit("outputs differ (< 60 dB)")


if __name__ == "__main__":
    main()
