# SPDX-License-Identifier: GPL-3.0-or-later
"""Stem files replace whatever is at their names; nothing is written through a link."""
import os
import signal
import subprocess
import time

import pytest
from conftest import FIXTURES, PYTHON, SCRIPT, run_script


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


def test_sigterm_to_the_script_ends_what_it_started(tmp_path, song):
    """What the kernel sends when the application dies: SIGTERM to the script alone."""
    path, _ = song
    pid_file = tmp_path / "demucs.pid"
    env = {k: v for k, v in os.environ.items() if not k.startswith("FAKE_")}
    env.update(
        PYTHONPATH=str(FIXTURES),
        TMPDIR=str(tmp_path),
        FAKE_DEMUCS_API_FAIL="no model here",
        FAKE_DEMUCS_CLI="hang",
        FAKE_DEMUCS_PID_FILE=str(pid_file),
    )
    out = tmp_path / "out"
    # Its own process group, as the application starts it.
    script = subprocess.Popen(
        [PYTHON, str(SCRIPT), str(path), "--output", str(out), "--backend", "demucs", "--model", "htdemucs",
         "--stems", "vocals"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
    )
    try:
        deadline = time.monotonic() + 60
        while not (pid_file.exists() and pid_file.read_text()) and time.monotonic() < deadline:
            time.sleep(0.05)
        grandchild = int(pid_file.read_text())
        script.send_signal(signal.SIGTERM)
        assert script.wait(timeout=10) != 0
        deadline = time.monotonic() + 5
        while running(grandchild) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert not running(grandchild), "the Demucs process outlived the script"
    finally:
        try:
            os.killpg(script.pid, signal.SIGKILL)
        except OSError:
            pass


def running(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
