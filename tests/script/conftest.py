# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the separation script as the application does: a child process of
/usr/bin/python3 whose standard output is read as JSON lines. The fake Demucs,
Spleeter and imageio-ffmpeg packages come from tests/fixtures/python."""
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
import soundfile as sf

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "src" / "separation" / "script" / "separate.py"
FIXTURES = ROOT / "tests" / "fixtures" / "python"
PYTHON = "/usr/bin/python3"

# The fakes' gain tables are the expected results.
sys.path.insert(0, str(FIXTURES))


class ScriptRun:
    def __init__(self, returncode, messages, stderr, output_dir, tmp_dir):
        self.returncode = returncode
        self.messages = messages
        self.stderr = stderr
        self.output_dir = output_dir
        self.tmp_dir = tmp_dir

    def of_type(self, kind):
        return [m for m in self.messages if m["type"] == kind]

    @property
    def logs(self):
        return [m["message"] for m in self.of_type("log")]

    @property
    def stems(self):
        return [m["stem"] for m in self.of_type("stem_done")]

    @property
    def progress(self):
        return [m["progress"] for m in self.of_type("progress")]

    @property
    def stages(self):
        return [(m["name"], m.get("model")) for m in self.of_type("stage")]

    @property
    def error(self):
        errors = self.of_type("error")
        return errors[-1] if errors else None

    def files(self):
        """Plain files left directly in the output folder."""
        return sorted(p.name for p in self.output_dir.iterdir() if p.is_file())

    def read(self, name):
        return sf.read(str(self.output_dir / (name + ".wav")), dtype="float32", always_2d=True)

    def describe(self):
        return "stdout messages:\n%s\nstderr:\n%s" % (
            "\n".join(json.dumps(m, ensure_ascii=False) for m in self.messages), self.stderr)


def run_script(workdir, song, *, backend="demucs", model="htdemucs", stems="vocals,other",
               env=None, extra_path=(), extra_args=()):
    """Runs the script on `song`, checks the protocol framing and returns what it said."""
    output_dir = Path(workdir) / "out" / ("VELA Divud — " + Path(song).stem)
    tmp_dir = Path(workdir) / "tmp"
    tmp_dir.mkdir(exist_ok=True)
    child_env = {k: v for k, v in os.environ.items() if not k.startswith("FAKE_")}
    child_env["PYTHONPATH"] = os.pathsep.join([str(p) for p in extra_path] + [str(FIXTURES)])
    child_env["TMPDIR"] = str(tmp_dir)
    child_env.update(env or {})
    command = [PYTHON, str(SCRIPT), str(song), "--output", str(output_dir), "--backend", backend,
               "--model", model, "--stems", stems, *extra_args]
    finished = subprocess.run(command, cwd=str(workdir), env=child_env, capture_output=True,
                              timeout=120)
    stdout = finished.stdout.decode("utf-8")
    stderr = finished.stderr.decode("utf-8", "replace")
    assert stdout.endswith("\n"), stdout + stderr
    messages = []
    for line in stdout[:-1].split("\n"):
        message = json.loads(line)
        assert isinstance(message, dict) and list(message)[0] == "type", line
        messages.append(message)
    run = ScriptRun(finished.returncode, messages, stderr, output_dir, tmp_dir)

    assert messages[0] == {"type": "start", "input": str(song), "vader": stems.split(",")}, run.describe()
    last = messages[-1]
    if run.returncode == 0:
        assert last["type"] == "complete", run.describe()
        announced = [{"name": m["stem"], "path": m["path"]} for m in run.of_type("stem_done")]
        assert last["vader"] == announced
        assert last["output_dir"] == str(output_dir)
        for entry in announced:
            assert Path(entry["path"]).parent == output_dir and Path(entry["path"]).is_file()
    else:
        assert run.returncode == 1 and last["type"] == "error", run.describe()
        assert not run.of_type("complete")
    return run


def write_wav(path, data, rate):
    sf.write(str(path), data, rate, subtype="FLOAT")
    return Path(path)


def tones(rate, seconds, *parts):
    """Sum of cosines; each part is (frequency, amplitude)."""
    t = np.arange(int(round(rate * seconds))) / rate
    return sum(a * np.cos(2 * np.pi * f * t) for f, a in parts).astype(np.float32)


def stereo_song(rate=44100, seconds=1.0):
    """Left and right differ, so Mid/Side results are not trivial."""
    left = tones(rate, seconds, (440, 0.5), (220, 0.1))
    right = tones(rate, seconds, (660, 0.3), (220, 0.1))
    return np.stack([left, right], axis=1)


def assert_audio(actual, expected, atol=3e-4):
    """WAV files are 16-bit, so a few quantisation steps of difference are allowed."""
    assert actual.shape == expected.shape
    assert np.max(np.abs(actual - expected)) < atol


@pytest.fixture
def song(tmp_path):
    data = stereo_song()
    return write_wav(tmp_path / "Sång.wav", data, 44100), data
