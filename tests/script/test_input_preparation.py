# SPDX-License-Identifier: GPL-3.0-or-later
"""Getting the input ready for the model: ffmpeg conversion, sample rate, channels."""
import hashlib
import os
import subprocess

import numpy as np
import pytest
from conftest import assert_audio, run_script, stereo_song, tones, write_wav
from demucs._fake import FOUR_SOURCES

VOCALS = FOUR_SOURCES["vocals"]


def test_compressed_input_is_converted_in_a_private_folder_and_removed(tmp_path):
    wav = write_wav(tmp_path / "source.wav", tones(22050, 1.0, (440, 0.5)), 22050)
    mp3 = tmp_path / "Song.MP3"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(wav), "-f", "mp3", str(mp3)], check=True)
    run = run_script(tmp_path, mp3, stems="vocals")

    assert run.returncode == 0, run.describe()
    digest = hashlib.md5(str(mp3).encode("utf-8")).hexdigest()[:8]
    assert "[convert] .mp3 → WAV..." in run.logs
    assert "[convert] OK" in run.logs
    assert "[demucs-api] Reading: vela_%s.wav" % digest in run.logs
    # Converted to 44.1 kHz stereo: no resampling, a stereo stem.
    assert not any("Resampling" in line for line in run.logs)
    vocals, rate = run.read("vocals")
    assert rate == 44100 and vocals.shape[1] == 2
    # The conversion folder and the ffmpeg link folder are both gone.
    assert os.listdir(run.tmp_dir) == []


def test_failed_conversion_uses_the_input_and_still_cleans_up(tmp_path):
    broken = tmp_path / "broken.mp3"
    broken.write_bytes(b"this is not audio" * 100)
    run = run_script(tmp_path, broken, stems="vocals")

    failed = [line for line in run.logs if line.startswith("[convert] Failed: ")]
    assert len(failed) == 1 and len(failed[0]) > len("[convert] Failed: ")
    assert "[demucs-api] Reading: broken.mp3" in run.logs
    assert run.error["code"] == "EXCEPTION"
    assert os.listdir(run.tmp_dir) == []


def test_without_ffmpeg_wav_input_still_works(tmp_path, song):
    path, data = song
    run = run_script(tmp_path, path, stems="vocals", env={"FAKE_IMAGEIO_FFMPEG_FAIL": "1"})

    assert run.returncode == 0, run.describe()
    assert run.logs[0] == "[ffmpeg] not available — WAV/AIFF only"
    assert_audio(run.read("vocals")[0], VOCALS * data)
    assert os.listdir(run.tmp_dir) == []


@pytest.mark.parametrize("resampler", ["resampy", "torchaudio"])
def test_input_at_another_rate_is_resampled_to_the_model_rate(tmp_path, resampler):
    left = tones(48000, 1.0, (1000, 0.5))
    path = write_wav(tmp_path / "song.wav", np.stack([left, left], axis=1), 48000)
    extra = []
    if resampler == "torchaudio":
        blocked = tmp_path / "blocked" / "resampy"
        blocked.mkdir(parents=True)
        (blocked / "__init__.py").write_text("raise ImportError('resampy blocked by the test')\n")
        extra = [blocked.parent]
    run = run_script(tmp_path, path, stems="vocals", extra_path=extra)

    assert run.returncode == 0, run.describe()
    assert "[demucs-api] Resampling 48000 → 44100 Hz..." in run.logs
    vocals, rate = run.read("vocals")
    assert rate == 44100 and abs(len(vocals) - 44100) <= 2
    spectrum = np.abs(np.fft.rfft(vocals[:, 0]))
    freqs = np.fft.rfftfreq(len(vocals), 1 / rate)
    assert abs(freqs[np.argmax(spectrum)] - 1000) <= 1
    # Away from the edges the tone keeps its level.
    middle = vocals[4410:-4410, 0]
    assert np.max(np.abs(middle)) == pytest.approx(VOCALS * 0.5, rel=0.02)


@pytest.mark.parametrize("input_channels,model_channels", [(2, 1), (1, 2)])
def test_channels_are_matched_to_the_model(tmp_path, input_channels, model_channels):
    data = stereo_song()
    if input_channels == 1:
        data = data[:, :1]
    path = write_wav(tmp_path / "song.wav", data, 44100)
    run = run_script(tmp_path, path, stems="vocals,lead_vocals,bg_vocals,vocal_fx",
                     env={"FAKE_DEMUCS_CHANNELS": str(model_channels)})

    assert run.returncode == 0, run.describe()
    vocals, _ = run.read("vocals")
    if model_channels == 1:
        # Stereo input averaged for a mono model; a mono vocals stem gives the
        # lead unchanged and silent background and effects of the same shape.
        expected = VOCALS * data.mean(axis=1, keepdims=True)
        assert_audio(vocals, expected)
        assert_audio(run.read("lead_vocals")[0], vocals, atol=1e-6)
        for name in ("bg_vocals", "vocal_fx"):
            assert_audio(run.read(name)[0], np.zeros_like(expected), atol=1e-9)
    else:
        # Mono input repeated to both channels of a stereo model.
        assert_audio(vocals, VOCALS * np.repeat(data, 2, axis=1))
