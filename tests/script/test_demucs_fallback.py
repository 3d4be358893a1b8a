# SPDX-License-Identifier: GPL-3.0-or-later
"""When the Demucs API fails, the script runs `python -m demucs` and works from its files."""
import pytest
from conftest import assert_audio, run_script
from demucs._fake import FOUR_SOURCES
from demucs.__main__ import WARNINGS

API_DOWN = {"FAKE_DEMUCS_API_FAIL": "model download failed"}


def fallback_lines(run):
    return run.logs[run.logs.index("[demucs-api] Failed (RuntimeError): model download failed"):]


def test_fallback_writes_stems_other_and_substems_from_the_command_line_output(tmp_path, song):
    path, data = song
    run = run_script(tmp_path, path, stems="lead_vocals,other", env=API_DOWN)

    assert run.returncode == 0, run.describe()
    assert fallback_lines(run)[:3] == [
        "[demucs-api] Failed (RuntimeError): model download failed",
        "[demucs-cli] Falling back to CLI mode...",
        "[demucs-cli] Selected model is a bag of 1 models. You will see that many progress bars per track.",
    ]
    # Warnings on standard error are logged too.
    assert "[demucs-cli] " + WARNINGS[0] in run.logs
    assert run.stems == ["other", "lead_vocals"]
    vocals = FOUR_SOURCES["vocals"] * data
    assert_audio(run.read("other")[0], data - vocals)
    mid = (vocals[:, :1] + vocals[:, 1:]) * 0.5
    assert_audio(run.read("lead_vocals")[0], mid.repeat(2, axis=1))
    # The vocals were only the split's input: not copied, and Demucs' own file stays.
    assert run.files() == ["lead_vocals.wav", "other.wav"]
    assert (run.output_dir / "htdemucs" / "Sång" / "vocals.wav").is_file()


def test_fallback_finds_stems_in_an_unexpected_folder(tmp_path, song):
    path, data = song
    run = run_script(tmp_path, path, stems="vocals,other",
                     env=dict(API_DOWN, FAKE_DEMUCS_CLI="elsewhere"))

    assert run.returncode == 0, run.describe()
    assert run.stems == ["vocals", "other"]
    # The folder with the most WAV files wins over the one-file decoy.
    assert_audio(run.read("vocals")[0], FOUR_SOURCES["vocals"] * data)
    assert_audio(run.read("other")[0], (1 - FOUR_SOURCES["vocals"]) * data)


def test_fallback_other_mix_failure_is_logged_and_the_run_goes_on(tmp_path, song):
    path, _ = song
    run = run_script(tmp_path, path, stems="vocals,other",
                     env=dict(API_DOWN, FAKE_DEMUCS_CLI="corrupt-bass"))

    assert run.returncode == 0, run.describe()
    assert run.stems == ["vocals"]
    assert any(line.startswith("[other-mix] ") and len(line) > 12 for line in run.logs)


def failure_text(song_path):
    return {
        # Nothing but warnings: the exit status and the tail of standard error.
        "warnings": "demucs exited 1\n" + "\n".join(WARNINGS) + "\n",
        # Traceback frames and warnings are left out of the message.
        "error": "Traceback (most recent call last):\nRuntimeError: Could not load file "
        + str(song_path),
        "nothing": "demucs finished but produced no output files",
    }


@pytest.mark.parametrize("mode", ["warnings", "error", "nothing"])
def test_failing_fallback_ends_the_run_with_an_error(tmp_path, song, mode):
    path, _ = song
    run = run_script(tmp_path, path, stems="vocals,other", env=dict(API_DOWN, FAKE_DEMUCS_CLI=mode))

    assert run.returncode == 1
    assert run.error["message"] == failure_text(path)[mode]
    assert run.error["code"] == "EXCEPTION"
    assert "Traceback (most recent call last)" in run.error["detail"]
    assert run.stems == []
