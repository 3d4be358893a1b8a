#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpora of the fuzz targets into corpus/<target>/ (run from anywhere, with
Debian's Python and torch). The seeds are committed; run this only to change them."""

import fractions
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import types
import zipfile

import torch

HERE = os.path.dirname(os.path.abspath(__file__))


def seed(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def checkpoint_seeds():
    # A class the pickle names by module and name, as a model package does.
    module = types.ModuleType("demucs.htdemucs")

    class HTDemucs:
        pass

    HTDemucs.__module__ = "demucs.htdemucs"
    HTDemucs.__qualname__ = "HTDemucs"
    module.HTDemucs = HTDemucs
    sys.modules["demucs"] = types.ModuleType("demucs")
    sys.modules["demucs"].htdemucs = module
    sys.modules["demucs.htdemucs"] = module
    # Storages in the order the fuzz target provides them: 64 floats, 4 floats, 4 halves.
    weight = torch.arange(64, dtype=torch.float32).reshape(8, 8)
    bias = torch.ones(4)
    half = torch.ones(4, dtype=torch.float16)
    package = {
        "klass": HTDemucs,
        "args": (),
        "kwargs": {"sources": ["drums", "bass", "other", "vocals"], "channels": 4,
                   "segment": fractions.Fraction(39, 5), "samplerate": 44100},
        "state": {"encoder.0.conv.weight": weight, "encoder.0.conv.bias": bias,
                  "decoder.0.scale": half, "view": weight[2:4, ::2]},
    }
    for name, value in (("package", package), ("state", package["state"]), ("list", [bias, 1.5, "x", None])):
        buffer = io.BytesIO()
        torch.save(value, buffer)
        whole = buffer.getvalue()
        with zipfile.ZipFile(io.BytesIO(whole)) as archive:
            pickle_name = next(n for n in archive.namelist() if n.endswith("data.pkl"))
            seed("CheckpointFuzz", name + ".pkl", archive.read(pickle_name))
        if name == "state":
            seed("CheckpointFuzz", name + ".th", whole)


def protocol_seeds():
    lines = [
        {"type": "start", "input": "/music/song.wav", "vader": ["vocals", "drums", "other"]},
        {"type": "stage", "name": "Loading Demucs", "model": "htdemucs"},
        {"type": "progress", "progress": 0.42},
        {"type": "stem_done", "stem": "vocals", "path": "/out/VELA Divud — song/vocals.wav"},
        {"type": "complete", "vader": [{"name": "vocals", "path": "/out/x/vocals.wav"}], "output_dir": "/out/x"},
        {"type": "error", "message": "Could not read the input", "detail": "Traceback", "code": "INPUT"},
        {"type": "backends", "available": ["demucs", "spleeter"]},
        {"type": "log", "message": "[demucs-api] Reading: song.wav"},
    ]
    text = b"".join(json.dumps(line, ensure_ascii=False).encode() + b"\n" for line in lines)
    seed("ProtocolLineFuzz", "messages", b"\x05" + text)
    seed("ProtocolLineFuzz", "mixed", b"\x00plain text\n\xff\xfe bytes\n{\"type\": 1}\n\xc3")


def record_seeds():
    record = {
        "format": 1,
        "input": {"path": "/elsewhere/song.wav", "name": "song.wav", "size": 11, "modified": 1700000000},
        "stems": ["vocals", "other"],
        "engine": "builtin",
        "model": "htdemucs",
        "stemFormat": "wav16",
        "files": [{"name": "vocals.wav", "size": 6}, {"name": "other.wav", "size": 6}],
        "finished": "2026-12-13T16:00:00Z",
    }
    seed("BatchRecordFuzz", "finished.json", json.dumps(record, indent=4).encode())
    record["files"][0]["name"] = "../outside.wav"
    seed("BatchRecordFuzz", "outside.json", json.dumps(record).encode())


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def mp4_seeds():
    stem = json.dumps({"mastering_dsp": {}, "version": 1,
                       "stems": [{"name": n, "color": "#009E73"} for n in ("Drums", "Bass", "Other", "Vocals")]})
    moov = box(b"moov", box(b"mvhd", bytes(100)) + box(b"udta", box(b"stem", stem.encode())))
    seed("Mp4BoxFuzz", "stem-metadata", box(b"ftyp", b"isom\x00\x00\x02\x00isom") + moov)
    seed("Mp4BoxFuzz", "large-size", struct.pack(">I", 1) + b"moov" + struct.pack(">Q", 24) + box(b"udta", b""))


def probe_seeds():
    with tempfile.TemporaryDirectory() as folder:
        for name, args in (
            ("tone.wav", ["-ac", "2", "-c:a", "pcm_s16le"]),
            ("tone.flac", ["-ac", "1"]),
            ("tone.ogg", ["-ac", "1", "-c:a", "libvorbis"]),
            ("tone.m4a", ["-ac", "2", "-c:a", "aac", "-b:a", "32k"]),
        ):
            path = os.path.join(folder, name)
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=8000:duration=0.05"] + args + [path], check=True)
            with open(path, "rb") as f:
                seed("ProbeFuzz", name, f.read())


checkpoint_seeds()
protocol_seeds()
record_seeds()
mp4_seeds()
probe_seeds()
