# SPDX-License-Identifier: GPL-3.0-or-later
"""Stem files replace whatever is at their names; nothing is written through a link."""
import os

import pytest
from conftest import run_script


@pytest.mark.parametrize(
    "backend, model, stems, files",
    [
        ("demucs", "htdemucs", "vocals,lead_vocals,other", ["vocals", "lead_vocals", "other"]),
        ("spleeter", "2stems", "vocals,other", ["vocals", "accompaniment"]),
    ],
)
def test_links_planted_at_stem_names_are_replaced_not_followed(tmp_path, song, backend, model, stems, files):
    path, _ = song
    folder = tmp_path / "out" / ("VELA Divud — " + path.stem)
    folder.mkdir(parents=True)
    victims = {}
    for name in files:
        victim = tmp_path / ("victim_" + name)
        victim.write_bytes(b"precious")
        os.symlink(victim, folder / (name + ".wav"))
        victims[name] = victim

    run = run_script(tmp_path, path, backend=backend, model=model, stems=stems)

    assert run.returncode == 0, run.describe()
    for name, victim in victims.items():
        assert victim.read_bytes() == b"precious", name
        stem = folder / (name + ".wav")
        assert stem.is_file() and not stem.is_symlink(), name
        assert run.read(name)[0].shape[0] > 0
    # No temporary file is left beside the stems.
    assert [p.name for p in folder.iterdir() if p.name.startswith(".")] == []
