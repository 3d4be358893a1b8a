# SPDX-License-Identifier: GPL-3.0-or-later
"""Spleeter path, unknown backends, escaping exceptions, and the Python versions users have."""
import ast
import json
import os
import subprocess

import pytest
from conftest import PYTHON, SCRIPT, assert_audio, run_script, stereo_song, write_wav
from spleeter.separator import GAINS

# (wanted stems, Spleeter configuration, stems announced in file-name order)
SPLEETER_CASES = [
    ("vocals,piano", "spleeter:5stems", ["bass", "drums", "other", "piano", "vocals"]),
    ("vocals,drums", "spleeter:4stems", ["bass", "drums", "other", "vocals"]),
    ("vocals,other", "spleeter:2stems", ["accompaniment", "vocals"]),
    # Bass needs the 4-stem model: the 2-stem one has no bass.
    ("bass,other", "spleeter:4stems", ["bass", "drums", "other", "vocals"]),
]


@pytest.mark.parametrize("stems,config,announced", SPLEETER_CASES, ids=[c[0] for c in SPLEETER_CASES])
def test_spleeter_announces_every_source_of_the_chosen_model(tmp_path, stems, config, announced):
    data = stereo_song(seconds=2.0)
    path = write_wav(tmp_path / "song.wav", data, 44100)
    # One fake second is a millisecond here, so Spleeter's default 600 s cut
    # would keep 0.6 s of this two-second song.
    run = run_script(tmp_path, path, backend="spleeter", model="2stems", stems=stems,
                     env={"FAKE_SPLEETER_TIME_SCALE": "0.001"})

    assert run.returncode == 0, run.describe()
    assert run.stages == [("Loading Spleeter", config), ("Separating audio", None)]
    assert run.stems == announced
    assert run.files() == [name + ".wav" for name in announced]
    for name in announced:
        audio, rate = run.read(name)
        assert rate == 44100
        assert_audio(audio, GAINS[config][name] * data)
    assert run.progress == [] and run.logs == []
    # Spleeter's working folder is gone.
    assert os.listdir(run.tmp_dir) == []


def test_exception_is_reported_with_its_traceback(tmp_path):
    path = write_wav(tmp_path / "song.wav", stereo_song(), 44100)
    run = run_script(tmp_path, path, backend="spleeter", stems="vocals,other",
                     env={"FAKE_SPLEETER_FAIL": "model files are missing"})

    assert run.returncode == 1
    assert run.error["message"] == "model files are missing"
    assert run.error["code"] == "EXCEPTION"
    assert run.error["detail"].startswith("Traceback (most recent call last)")
    assert "SpleeterError: model files are missing" in run.error["detail"]
    assert os.listdir(run.tmp_dir) == []


def test_unknown_backend(tmp_path):
    path = write_wav(tmp_path / "song.wav", stereo_song(), 44100)
    run = run_script(tmp_path, path, backend="onnx", stems="vocals")

    assert run.returncode == 1
    assert run.messages[1:] == [{"type": "error", "message": "Unknown backend: onnx", "code": "BAD_BACKEND"}]


def test_output_folder_that_cannot_be_made_is_an_error_message(tmp_path):
    path = write_wav(tmp_path / "song.wav", stereo_song(), 44100)
    (tmp_path / "out").write_text("a file where a folder is needed")
    finished = subprocess.run([PYTHON, str(SCRIPT), str(path), "--output", str(tmp_path / "out" / "x"),
                               "--backend", "demucs"], capture_output=True, text=True)

    assert finished.returncode == 1
    error = json.loads(finished.stdout)
    assert error["type"] == "error" and error["code"] == "EXCEPTION"


def test_script_parses_as_python_3_8():
    ast.parse(SCRIPT.read_text(encoding="utf-8"), feature_version=(3, 8))
