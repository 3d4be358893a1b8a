# SPDX-License-Identifier: GPL-3.0-or-later
"""Where the model runs: the GPU torch offers (a patched availability check in the fake Demucs),
the device asked for, and the CPU when the GPU runs out of memory."""
import json

import pytest
from conftest import assert_audio, run_script
from demucs._fake import FOUR_SOURCES

# (torch's devices, --device, where model and input go, the log line naming it, a warning)
CASES = [
    ("", None, "cpu", "[device] Separating on cpu", None),
    ("cuda", None, "cuda", "[device] Separating on cuda (Fake GPU)", None),
    ("mps", None, "mps", "[device] Separating on mps", None),
    ("cuda,mps", None, "cuda", "[device] Separating on cuda (Fake GPU)", None),
    ("cuda", "cpu", "cpu", "[device] Separating on cpu", None),
    ("cuda", "cuda", "cuda", "[device] Separating on cuda (Fake GPU)", None),
    ("", "cuda", "cpu", "[device] Separating on cpu",
     "[device] CUDA was asked for, but this torch has no CUDA device; using the CPU"),
]


@pytest.mark.parametrize("devices,requested,expected,line,warning", CASES,
                         ids=["%s-%s" % (c[0] or "none", c[1] or "auto") for c in CASES])
def test_the_model_and_the_input_go_to_the_chosen_device(tmp_path, song, devices, requested, expected,
                                                         line, warning):
    path, data = song
    trace = tmp_path / "devices.jsonl"
    run = run_script(tmp_path, path, env={"FAKE_TORCH_DEVICES": devices, "FAKE_DEMUCS_DEVICE_TRACE": str(trace)},
                     extra_args=("--device", requested) if requested else ())

    assert run.returncode == 0, run.describe()
    calls = [json.loads(entry) for entry in trace.read_text().splitlines()]
    assert calls == [{"model": expected, "mix": expected, "device": expected}]
    assert line in run.logs
    assert (warning in run.logs) if warning else not any("was asked for" in entry for entry in run.logs)
    audio, _ = run.read("vocals")
    assert_audio(audio, FOUR_SOURCES["vocals"] * data)


def test_out_of_memory_on_the_gpu_separates_again_on_the_cpu(tmp_path, song):
    path, data = song
    trace = tmp_path / "devices.jsonl"
    run = run_script(tmp_path, path, env={"FAKE_TORCH_DEVICES": "cuda", "FAKE_DEMUCS_OOM": "1",
                                          "FAKE_DEMUCS_DEVICE_TRACE": str(trace)})

    assert run.returncode == 0, run.describe()
    calls = [json.loads(entry) for entry in trace.read_text().splitlines()]
    assert calls == [{"model": "cuda", "mix": "cuda", "device": "cuda"},
                     {"model": "cpu", "mix": "cpu", "device": "cpu"}]
    assert ("[device] cuda ran out of memory (CUDA out of memory. Tried to allocate 1.50 GiB "
            "(GPU 0; 2.00 GiB total capacity)); separating on the CPU instead") in run.logs
    # The library path finished the job; the command-line fallback was not needed.
    assert not any(entry.startswith("[demucs-cli]") for entry in run.logs), run.describe()
    audio, _ = run.read("other")
    assert_audio(audio, (1 - FOUR_SOURCES["vocals"]) * data)
