# SPDX-License-Identifier: GPL-3.0-or-later
"""--format: every way the script writes stems honours it, and an unwritable format falls back."""
import numpy as np
import pytest
import soundfile as sf
from conftest import run_script, stereo_song, write_wav
from demucs._fake import FOUR_SOURCES
from spleeter.separator import GAINS

VOCALS = FOUR_SOURCES["vocals"]

# (--format, file extension, soundfile's format and subtype of the written files)
FORMATS = [("wav24", ".wav", "WAV", "PCM_24"), ("flac", ".flac", "FLAC", "PCM_24")]

# (name, run options, stems announced, expected content of one stem as a function of the input,
#  whether the stems come from floats and so carry 24 bits; Spleeter writes 16-bit files itself,
#  so its stems are 16-bit signals in the 24-bit format)
PATHS = [
    ("demucs-api", {"stems": "vocals,kick,other"}, ["vocals", "other", "kick"],
     ("vocals", lambda x: VOCALS * x), True),
    ("demucs-cli", {"stems": "lead_vocals,other", "env": {"FAKE_DEMUCS_API_FAIL": "down"}},
     ["other", "lead_vocals"], ("other", lambda x: (1 - VOCALS) * x), True),
    ("spleeter", {"backend": "spleeter", "model": "2stems", "stems": "vocals,other",
                  "env": {"FAKE_SPLEETER_TIME_SCALE": "0.001"}},
     ["accompaniment", "vocals"], ("vocals", lambda x: GAINS["spleeter:2stems"]["vocals"] * x), False),
]


def uses_more_than_16_bits(path):
    """False for a 16-bit signal padded to 24 bits: its lowest 8 bits are all zero."""
    samples, _ = sf.read(path, dtype="int32")
    return np.mean((samples & 0xFF00) != 0) > 0.5


@pytest.mark.parametrize("fmt,extension,container,subtype", FORMATS, ids=[f[0] for f in FORMATS])
@pytest.mark.parametrize("name,options,announced,check,wide", PATHS, ids=[p[0] for p in PATHS])
def test_stems_are_written_in_the_format_asked_for(tmp_path, fmt, extension, container, subtype,
                                                   name, options, announced, check, wide):
    data = stereo_song(seconds=2.0)
    song = write_wav(tmp_path / "song.wav", data, 44100)
    run = run_script(tmp_path, song, extra_args=("--format", fmt), **options)

    assert run.returncode == 0, run.describe()
    assert run.stems == announced
    assert run.files() == sorted(stem + extension for stem in announced)
    for entry in run.of_type("stem_done"):
        info = sf.info(entry["path"])
        assert (info.format, info.subtype) == (container, subtype), entry
        if wide:
            assert uses_more_than_16_bits(entry["path"]), entry
    stem, make = check
    audio, rate = sf.read(str(run.output_dir / (stem + extension)), dtype="float32", always_2d=True)
    assert rate == 44100
    assert np.max(np.abs(audio - make(data))) < (1e-6 if wide else 3e-4)


def test_a_format_soundfile_cannot_write_falls_back_to_16_bit_wav(tmp_path, song):
    path, _ = song
    # A soundfile without FLAC support.
    shim = tmp_path / "shim"
    shim.mkdir()
    (shim / "sitecustomize.py").write_text(
        "import soundfile\nsoundfile.check_format = lambda *args, **kwargs: False\n")
    run = run_script(tmp_path, path, extra_path=[shim], extra_args=("--format", "flac"))

    assert run.returncode == 0, run.describe()
    assert any(line.startswith("[format] flac not available") and "WAV 16-bit" in line
               for line in run.logs), run.describe()
    assert run.files() == ["other.wav", "vocals.wav"]
    assert sf.info(str(run.output_dir / "vocals.wav")).subtype == "PCM_16"
