# SPDX-License-Identifier: GPL-3.0-or-later
"""Drum sub-stems: the frequency-band masks, and LarsNet when it is installed."""
import numpy as np
import pytest
from conftest import assert_audio, run_script, stereo_song, tones, write_wav
from demucs._fake import FOUR_SOURCES

# Raised-cosine tapers: 12 Hz and 220 Hz are a fifth of the way through them.
KICK = {5: 0.0, 10: 0.0, 12: 0.09549, 15: 0.5, 20: 1.0, 200: 1.0, 220: 0.90451, 250: 0.5, 300: 0.0}
CYMBALS = {
    44100: {2500: 0.0, 3750: 0.5, 5000: 1.0, 12000: 1.0, 22050: 1.0},
    # Above 22050 Hz the upper taper starts; it would reach 0 only at 33075 Hz.
    48000: {5000: 1.0, 22050: 1.0, 23000: 0.98179, 24000: 0.92478},
}


@pytest.mark.parametrize("rate", [44100, 48000])
def test_band_masks_of_kick_and_cymbals(tmp_path, rate):
    probes = sorted(set(KICK) | set(CYMBALS[rate]))
    # One second at the model's rate: every probe sits exactly on an FFT bin.
    signal = tones(rate, 1.0, *[(f, 0.04) for f in probes])
    path = write_wav(tmp_path / "song.wav", np.stack([signal, signal], axis=1), rate)
    run = run_script(tmp_path, path, stems="drums,kick,cymbals",
                     env={"FAKE_DEMUCS_SAMPLERATE": str(rate)})

    assert run.returncode == 0, run.describe()
    assert run.stems == ["drums", "kick", "cymbals"]
    assert "[drum-split] DSP done: 2 sub-stem(s)" in run.logs
    drums, drums_rate = run.read("drums")
    assert drums_rate == rate
    reference = np.abs(np.fft.rfft(drums, axis=0))
    for name, expected in (("kick", KICK), ("cymbals", CYMBALS[rate])):
        band, band_rate = run.read(name)
        assert band_rate == rate and band.shape == drums.shape
        spectrum = np.abs(np.fft.rfft(band, axis=0))
        for frequency, gain in expected.items():
            for channel in range(2):
                ratio = spectrum[frequency, channel] / reference[frequency, channel]
                assert ratio == pytest.approx(gain, abs=2e-3), (name, frequency)


LARSNET_TOP_LEVEL = """
from .impl import separate
"""
LARSNET_IMPL = """
import os
import soundfile as sf

def separate(drums_path, output_dir):
    audio, rate = sf.read(drums_path, dtype="float32")
    for name, gain in (("kick", 0.5), ("snare", 0.25), ("hihat", 0.125)):
        sf.write(os.path.join(output_dir, name + ".wav"), audio * gain, rate)
"""


@pytest.mark.parametrize("layout", ["top-level", "separator-module", "no-function"])
def test_larsnet_is_used_when_installed(tmp_path, layout):
    package = tmp_path / "site" / "larsnet"
    package.mkdir(parents=True)
    if layout == "top-level":
        (package / "__init__.py").write_text(LARSNET_TOP_LEVEL)
        (package / "impl.py").write_text(LARSNET_IMPL)
    elif layout == "separator-module":
        (package / "__init__.py").write_text("")
        (package / "separator.py").write_text(LARSNET_IMPL)
    else:
        (package / "__init__.py").write_text("")
    data = stereo_song()
    path = write_wav(tmp_path / "song.wav", data, 44100)
    run = run_script(tmp_path, path, stems="kick,cymbals", extra_path=[package.parent])

    assert run.returncode == 0, run.describe()
    assert run.stems == ["kick", "cymbals"]
    assert "[drum-split] LarsNet found — using ML separation..." in run.logs
    assert "_drums_temp.wav" not in run.files()
    if layout == "no-function":
        assert "[drum-split] LarsNet unavailable (ImportError), using DSP..." in run.logs
        assert "[drum-split] DSP done: 2 sub-stem(s)" in run.logs
        return
    assert "[drum-split] LarsNet done: 2 sub-stem(s)" in run.logs
    assert not any("DSP" in line for line in run.logs)
    # LarsNet's "hihat" became "cymbals".
    assert "hihat.wav" not in run.files()
    drums = FOUR_SOURCES["drums"] * data
    assert_audio(run.read("cymbals")[0], 0.125 * drums)
    assert_audio(run.read("kick")[0], 0.5 * drums)
