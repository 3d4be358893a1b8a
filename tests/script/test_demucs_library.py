# SPDX-License-Identifier: GPL-3.0-or-later
"""Demucs through its Python API: which stems are written, what they hold, progress."""
import importlib.util
import json
import os
import types

import numpy as np
import pytest
from conftest import SCRIPT, assert_audio, run_script, stereo_song, write_wav
from demucs._fake import FOUR_SOURCES, SIX_SOURCES

VOCALS = FOUR_SOURCES["vocals"]


def mid(x):
    m = (x[:, 0] + x[:, 1]) * 0.5
    return np.stack([m, m], axis=1)


def side(x, factor=1.0):
    s = (x[:, 0] - x[:, 1]) * 0.5 * factor
    return np.stack([s, -s], axis=1)


# (stems, model, announced in order, expected content per stem as a function of the input)
CASES = [
    ("vocals,other", "htdemucs", ["vocals", "other"],
     {"vocals": lambda x: VOCALS * x, "other": lambda x: (1 - VOCALS) * x}),
    ("lead_vocals,other", "htdemucs", ["other", "lead_vocals"],
     {"other": lambda x: (1 - VOCALS) * x, "lead_vocals": lambda x: mid(VOCALS * x)}),
    ("vocals,bg_vocals", "htdemucs", ["vocals", "bg_vocals"],
     {"vocals": lambda x: VOCALS * x, "bg_vocals": lambda x: side(VOCALS * x)}),
    ("vocal_fx,lead_vocals", "htdemucs", ["lead_vocals", "vocal_fx"],
     {"lead_vocals": lambda x: mid(VOCALS * x), "vocal_fx": lambda x: side(VOCALS * x, 2.0)}),
    # A four-source model has no guitar: nothing for it, and "other" is the whole mix.
    ("guitar,other", "htdemucs", ["other"], {"other": lambda x: x}),
    ("drums,bass,kick", "htdemucs", ["drums", "bass", "kick"],
     {"drums": lambda x: FOUR_SOURCES["drums"] * x, "bass": lambda x: FOUR_SOURCES["bass"] * x}),
    ("cymbals,snare,toms", "htdemucs", ["snare", "toms", "cymbals"], {}),
    ("guitar,piano,other", "htdemucs_6s", ["guitar", "piano", "other"],
     {"guitar": lambda x: SIX_SOURCES["guitar"] * x, "piano": lambda x: SIX_SOURCES["piano"] * x,
      "other": lambda x: (1 - SIX_SOURCES["guitar"] - SIX_SOURCES["piano"]) * x}),
]


@pytest.mark.parametrize("stems,model,announced,expected", CASES, ids=[c[0] for c in CASES])
def test_stems_written_announced_and_numerically_right(tmp_path, song, stems, model, announced, expected):
    path, data = song
    run = run_script(tmp_path, path, model=model, stems=stems)

    assert run.returncode == 0, run.describe()
    assert run.stems == announced
    # Intermediate vocals/drums files are gone; nothing unannounced is left behind.
    assert run.files() == sorted(name + ".wav" for name in announced)
    for name, make in expected.items():
        audio, rate = run.read(name)
        assert rate == 44100
        assert_audio(audio, make(data))

    sources = len(SIX_SOURCES if model.endswith("_6s") else FOUR_SOURCES)
    per_source = [0.82 + 0.10 * (k + 1) / sources for k in range(sources)]
    assert run.progress == pytest.approx([0.15, 0.28, 0.30, 0.82] + per_source + [0.93, 0.97])
    assert run.stages == [("Loading Demucs", model),
                          ("Separating audio — may take several minutes", None),
                          ("Saving stems", None)]
    assert not any(line.startswith("[demucs-cli]") for line in run.logs), run.describe()


def test_log_lines_of_a_plain_run(tmp_path, song):
    path, _ = song
    run = run_script(tmp_path, path, stems="lead_vocals,bg_vocals,kick")

    ffmpeg = run.logs[0]
    assert ffmpeg.startswith("[ffmpeg] " + str(run.tmp_dir / "vela_ff_"))
    link = ffmpeg[len("[ffmpeg] "):]
    assert os.path.basename(link) == "ffmpeg"
    # The link's private folder is removed when the run ends.
    assert not os.path.lexists(os.path.dirname(link))
    assert run.logs[1:] == [
        "[demucs-api] Loading model (downloads on first run)...",
        "[device] Separating on cpu",
        "[demucs-api] Reading: Sång.wav",
        "[vocal-split] Processing: bg_vocals, lead_vocals",
        "[vocal-split] Mid/Side processing...",
        "[vocal-split] Done: 2 sub-stem(s)",
        "[drum-split] Processing: kick",
        "[drum-split] LarsNet unavailable (ModuleNotFoundError), using DSP...",
        "[drum-split] Frequency-band DSP separation...",
        "[drum-split] DSP done: 1 sub-stem(s)",
        "[demucs-api] Done: 3 stem(s)",
    ]


def test_demucs_4_1_callback_reports_rising_rate_limited_progress(tmp_path):
    path = write_wav(tmp_path / "song.wav", stereo_song(seconds=2.0), 44100)
    trace = tmp_path / "trace.json"
    # Two models of 0.1 s segments: 2 x 27 segments of 20 ms each.
    run = run_script(tmp_path, path, stems="vocals", env={
        "FAKE_DEMUCS_VERSION": "4.1", "FAKE_DEMUCS_BAG": "2", "FAKE_DEMUCS_SEGMENT": "0.1",
        "FAKE_DEMUCS_DELAY": "0.02", "FAKE_DEMUCS_TRACE": str(trace)})

    assert run.returncode == 0, run.describe()
    assert run.progress == sorted(run.progress)
    during = [p for p in run.progress if 0.30 < p < 0.82]
    assert len(during) >= 3, run.progress
    assert len(set(during)) == len(during)
    # Progress reaches into the second model of the bag.
    assert max(during) > 0.60
    # At most four lines a second while the model runs.
    window = json.loads(trace.read_text())
    assert len(during) <= (window["end"] - window["start"]) / 0.25 + 1


def segment_events(models, frames, stride):
    for index in range(models):
        for offset in range(0, frames, stride):
            for state in ("start", "end"):
                yield {"models": models, "model_idx_in_bag": index, "shift_idx": 0,
                       "segment_offset": offset, "state": state, "audio_length": frames}


@pytest.mark.parametrize("seconds_per_event,expected", [
    # Every rise is reported; a finished segment counts up to the next offset.
    (1.0, [0.365, 0.43, 0.495, 0.56, 0.625, 0.69, 0.755]),
    # Less than a quarter second apart: only every other rise gets through.
    (0.1, [0.365, 0.495, 0.625, 0.755]),
])
def test_model_progress_spans_every_model_of_the_bag(monkeypatch, seconds_per_event, expected):
    spec = importlib.util.spec_from_file_location("separate_under_test", str(SCRIPT))
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    reported = []
    monkeypatch.setattr(script, "progress", reported.append)
    ticks = iter(range(1000))
    monkeypatch.setattr(script, "time", types.SimpleNamespace(
        monotonic=lambda: next(ticks) * seconds_per_event))

    callback = script.ModelProgress(1000)
    for info in segment_events(models=2, frames=1000, stride=250):
        callback(info)
    callback({"segment_offset": "not a number"})  # never raises into Demucs

    assert reported == pytest.approx(expected)
