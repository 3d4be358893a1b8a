# SPDX-License-Identifier: GPL-3.0-or-later
"""VELA Divud separation script.

Runs in the user's Python 3 (3.8 or newer) as a child of the application. It
drives Demucs or Spleeter, derives the sub-stems itself (Mid/Side split of the
vocals, frequency bands of the drums), writes one WAV per stem into the output
folder and reports on standard output, one JSON object per line.

Only the standard library is imported at module level: numpy, soundfile, torch
and the separation libraries are imported where they are needed, so that a
missing package ends in the error handling the application understands.
"""

import argparse
import hashlib
import importlib
import inspect
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

VOCAL_SUBS = ("lead_vocals", "bg_vocals", "vocal_fx")
DRUM_SUBS = ("kick", "snare", "toms", "cymbals")
SUB_STEMS = frozenset(VOCAL_SUBS + DRUM_SUBS)

# (sub-stem, low Hz, high Hz); the bands overlap on purpose.
DRUM_BANDS = (
    ("kick", 20.0, 200.0),
    ("snare", 150.0, 8000.0),
    ("toms", 50.0, 600.0),
    ("cymbals", 5000.0, 22050.0),
)

# LarsNet output name -> our sub-stem id, in the order they are collected.
LARSNET_NAMES = (
    ("kick", "kick"),
    ("snare", "snare"),
    ("toms", "toms"),
    ("hihat", "cymbals"),
    ("cymbals", "cymbals"),
)

# Spleeter's file adapter stops reading after `duration` seconds (600 by
# default), which would silently cut every stem of a longer song. Ten hours is
# "the whole file" for any song and still formats as H:MM:SS for ffmpeg.
SPLEETER_MAX_SECONDS = 36000.0

# Model progress is reported between these two values.
MODEL_PROGRESS_START = 0.30
MODEL_PROGRESS_END = 0.82
# At most this many model progress lines per second reach the application.
MODEL_PROGRESS_INTERVAL = 0.25


# ---------------------------------------------------------------- protocol


def emit(kind, **fields):
    """Write one protocol message: a JSON object whose first key is "type"."""
    message = {"type": kind}
    message.update(fields)
    text = json.dumps(message, ensure_ascii=False)
    try:
        data = (text + "\n").encode("utf-8")
    except UnicodeEncodeError:
        # A path that is not valid UTF-8 (surrogate escapes): plain ASCII
        # escapes keep the line valid for the reader.
        data = (json.dumps(message) + "\n").encode("ascii")
    # A library may have written to the text layer; keep the order of lines.
    sys.stdout.flush()
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def log(text):
    emit("log", message=text)


def progress(value):
    emit("progress", progress=value)


class Results:
    """The stems of a run, in the order they were announced."""

    def __init__(self):
        self.items = []

    def announce(self, name, path):
        self.items.append({"name": name, "path": path})
        emit("stem_done", stem=name, path=path)

    def __len__(self):
        return len(self.items)


# ---------------------------------------------------------------- stem files

# --format value -> (file extension, soundfile format, soundfile subtype).
STEM_FORMATS = {
    "wav16": (".wav", "WAV", "PCM_16"),
    "wav24": (".wav", "WAV", "PCM_24"),
    "flac": (".flac", "FLAC", "PCM_24"),
}
stem_format = "wav16"


def choose_stem_format(name):
    """The format to write: the one asked for, or 16-bit WAV when soundfile cannot write it."""
    if name == "wav16":
        return name
    try:
        import soundfile as sf

        _, container, subtype = STEM_FORMATS[name]
        if sf.check_format(container, subtype):
            return name
        reason = "this soundfile cannot write %s %s" % (container, subtype)
    except Exception as error:
        reason = str(error)
    log("[format] %s not available (%s); writing WAV 16-bit instead" % (name, reason))
    return "wav16"


def stem_path(output_dir, name):
    return os.path.join(output_dir, name + STEM_FORMATS[stem_format][0])


def write_stem(path, data, rate):
    import soundfile as sf

    _, container, subtype = STEM_FORMATS[stem_format]
    write_replacing(
        path, lambda temporary: sf.write(temporary, data, rate, subtype=subtype, format=container)
    )


def write_intermediate(path, data, rate):
    """A file the sub-stems are made from: floats, so they lose nothing before their own write."""
    import soundfile as sf

    write_replacing(path, lambda temporary: sf.write(temporary, data, rate, subtype="FLOAT"))


def copy_stem(source, output_dir, name):
    """Puts a stem another program wrote into output_dir in the chosen format; returns its path."""
    destination = stem_path(output_dir, name)
    if stem_format == "wav16" and source.endswith(".wav"):
        if os.path.abspath(source) != os.path.abspath(destination):
            copy_replacing(source, destination)
        return destination
    import soundfile as sf

    audio, rate = sf.read(source, dtype="float32", always_2d=True)
    write_stem(destination, audio, rate)
    return destination


def stem_sets(wanted):
    """Sets of the Demucs path: sub-stems asked for and sources written directly."""
    vocal_subs = set(wanted) & set(VOCAL_SUBS)
    drum_subs = set(wanted) & set(DRUM_SUBS)
    direct = set(wanted) - SUB_STEMS - {"other"}
    if vocal_subs:
        direct.add("vocals")
    if drum_subs:
        direct.add("drums")
    return vocal_subs, drum_subs, direct


def remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def write_replacing(path, write):
    """Calls write(temporary path) and renames the result over path.

    The temporary file is new and private (mkstemp) and sits in the same
    folder, so whatever is at path, a link planted by someone else included, is
    replaced rather than written through, and a failed write leaves it as it
    was. The temporary name keeps the extension, which soundfile reads the
    format from.
    """
    folder, name = os.path.split(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(
        prefix="." + os.path.splitext(name)[0] + ".", suffix=os.path.splitext(name)[1], dir=folder
    )
    os.close(handle)
    try:
        write(temporary)
        os.chmod(temporary, 0o666 & ~current_umask())
        os.replace(temporary, path)
    except BaseException:
        remove_quietly(temporary)
        raise


def write_wav(path, data, rate):
    import soundfile as sf

    write_replacing(path, lambda temporary: sf.write(temporary, data, rate))


def copy_replacing(source, destination):
    write_replacing(destination, lambda temporary: shutil.copyfile(source, temporary))


# ---------------------------------------------------------------- Spleeter


def run_spleeter(input_path, output_dir, wanted):
    if "piano" in wanted:
        count = 5
    elif "drums" in wanted or "bass" in wanted:
        # The 2-stem model has no bass source: asking for bass needs 4 stems.
        count = 4
    else:
        count = 2
    config = "spleeter:%dstems" % count
    emit("stage", name="Loading Spleeter", model=config)
    from spleeter.separator import Separator

    separator = Separator(config)

    emit("stage", name="Separating audio")
    results = Results()
    work_dir = tempfile.mkdtemp(prefix="vela_spleeter_")
    try:
        options = {}
        if accepts_argument(separator.separate_to_file, "duration"):
            options["duration"] = SPLEETER_MAX_SECONDS
        separator.separate_to_file(input_path, work_dir, **options)
        base = os.path.splitext(os.path.basename(input_path))[0]
        produced = os.path.join(work_dir, base)
        for file_name in sorted(os.listdir(produced)):
            if not file_name.endswith(".wav"):
                continue
            name = os.path.splitext(file_name)[0]
            destination = copy_stem(os.path.join(produced, file_name), output_dir, name)
            results.announce(name, destination)
    finally:
        shutil.rmtree(work_dir, ignore_errors=True)
    return results


def accepts_argument(function, name):
    try:
        parameters = inspect.signature(function).parameters
    except (TypeError, ValueError):
        return False
    return name in parameters


# ---------------------------------------------------------------- ffmpeg


def find_ffmpeg():
    """An ffmpeg from imageio-ffmpeg, reached through a link named "ffmpeg"."""
    try:
        import imageio_ffmpeg

        executable = imageio_ffmpeg.get_ffmpeg_exe()
        link_dir = tempfile.mkdtemp(prefix="vela_ff_")
        link = os.path.join(link_dir, "ffmpeg")
        if not os.path.lexists(link):
            os.symlink(executable, link)
        # The mode applies to the executable behind the link. Wheels have
        # shipped it without the execute bit; an ffmpeg the user does not own
        # (a system one) cannot be changed but is usable when executable.
        if (os.stat(link).st_mode & 0o777) != 0o755:
            try:
                os.chmod(link, 0o755)
            except OSError:
                if not os.access(link, os.X_OK):
                    raise
        path = link
    except Exception:
        path = None
    if path:
        log("[ffmpeg] " + path)
    else:
        log("[ffmpeg] not available — WAV/AIFF only")
    return path


def convert_to_wav(input_path, ffmpeg):
    """Converts a compressed input to a 44.1 kHz stereo WAV.

    Returns (path to work on, private folder to remove afterwards or None).
    The folder is private (mkdtemp) because the temporary directory is shared
    between users.
    """
    extension = os.path.splitext(input_path)[1].lower()
    if extension in (".wav", ".aiff", ".aif") or not ffmpeg:
        return input_path, None
    digest = hashlib.md5(input_path.encode("utf-8", "surrogateescape")).hexdigest()[:8]
    private_dir = tempfile.mkdtemp(prefix="vela_")
    temp_wav = os.path.join(private_dir, "vela_" + digest + ".wav")
    log("[convert] " + extension + " → WAV...")
    command = [ffmpeg, "-y", "-i", input_path, "-ar", "44100", "-ac", "2", "-f", "wav", temp_wav]
    try:
        finished = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
        status = finished.returncode
        errors = finished.stderr.decode("utf-8", "replace")
    except OSError as error:
        status = -1
        errors = str(error)
    if status == 0:
        log("[convert] OK")
        return temp_wav, private_dir
    log("[convert] Failed: " + errors[-300:].strip())
    return input_path, private_dir


# ---------------------------------------------------------------- Demucs


def run_demucs(input_path, output_dir, model_name, wanted, device="auto"):
    ffmpeg = find_ffmpeg()
    work_input, private_dir = convert_to_wav(input_path, ffmpeg)
    try:
        emit("stage", name="Loading Demucs", model=model_name)
        results = Results()
        try:
            demucs_library(work_input, output_dir, model_name, wanted, results, device)
        except Exception as error:
            log("[demucs-api] Failed (" + type(error).__name__ + "): " + str(error))
            log("[demucs-cli] Falling back to CLI mode...")
            results = Results()
            demucs_command_line(work_input, output_dir, model_name, wanted, results, device)
        return results
    finally:
        if private_dir:
            shutil.rmtree(private_dir, ignore_errors=True)
        remove_link_folder(ffmpeg)


def remove_link_folder(ffmpeg):
    """Removes the private folder find_ffmpeg made for its link."""
    if ffmpeg and os.path.basename(os.path.dirname(ffmpeg)).startswith("vela_ff_"):
        shutil.rmtree(os.path.dirname(ffmpeg), ignore_errors=True)


class ModelProgress:
    """Turns Demucs' per-segment callback into rising "progress" lines.

    Demucs calls it at the start and at the end of every segment of every
    model of the bag. A segment that ended at offset o covers up to o plus the
    stride, which is learnt from consecutive segment offsets. Lines are rate
    limited and only ever rise; the callback never raises into Demucs.
    """

    def __init__(self, frames):
        self.frames = max(1, int(frames))
        self.last_offset = {}
        self.stride = 0
        self.reported = MODEL_PROGRESS_START
        self.last_time = None

    def __call__(self, info):
        try:
            self.update(info)
        except Exception:
            pass

    def update(self, info):
        models = max(1, int(info.get("models", 1)))
        index = int(info.get("model_idx_in_bag", 0))
        offset = int(info.get("segment_offset", 0))
        previous = self.last_offset.get(index)
        if previous is not None and offset > previous:
            self.stride = max(self.stride, offset - previous)
        self.last_offset[index] = offset
        done = offset
        if info.get("state") == "end":
            done += self.stride
        fraction = (index + min(1.0, done / self.frames)) / models
        value = MODEL_PROGRESS_START + (MODEL_PROGRESS_END - MODEL_PROGRESS_START) * fraction
        value = round(value, 3)
        if value <= self.reported or value >= MODEL_PROGRESS_END:
            return
        now = time.monotonic()
        if self.last_time is not None and now - self.last_time < MODEL_PROGRESS_INTERVAL:
            return
        self.last_time = now
        self.reported = value
        progress(value)


def choose_device(torch, requested):
    """The device the model runs on: "cuda" or "mps" when asked for or, with "auto", when torch
    has one; the CPU otherwise."""
    if requested == "cpu":
        return "cpu"
    cuda = bool(torch.cuda.is_available())
    mps_backend = getattr(getattr(torch, "backends", None), "mps", None)
    mps = bool(mps_backend is not None and mps_backend.is_available())
    if requested == "cuda":
        if cuda:
            return "cuda"
        log("[device] CUDA was asked for, but this torch has no CUDA device; using the CPU")
        return "cpu"
    if requested == "mps":
        if mps:
            return "mps"
        log("[device] MPS was asked for, but this torch has no MPS device; using the CPU")
        return "cpu"
    if cuda:
        return "cuda"
    if mps:
        return "mps"
    return "cpu"


def describe_device(torch, device):
    if device == "cuda":
        try:
            return "cuda (%s)" % torch.cuda.get_device_name(0)
        except Exception:
            return "cuda"
    return device


def is_out_of_memory(torch, error):
    out_of_memory = getattr(torch.cuda, "OutOfMemoryError", None)
    if out_of_memory is not None and isinstance(error, out_of_memory):
        return True
    return "out of memory" in str(error).lower()


def apply_on_device(torch, apply_model, model, mix, options, device):
    """Runs the model on `device`; when the device runs out of memory, runs it again on the CPU."""
    model.to(device)
    try:
        with torch.no_grad():
            return apply_model(model, mix.to(device), **options)[0]
    except Exception as error:
        if device == "cpu" or not is_out_of_memory(torch, error):
            raise
        log("[device] %s ran out of memory (%s); separating on the CPU instead"
            % (device, str(error).splitlines()[0] if str(error) else type(error).__name__))
    if device == "cuda":
        torch.cuda.empty_cache()
    model.to("cpu")
    if "device" in options:
        options["device"] = "cpu"
    with torch.no_grad():
        return apply_model(model, mix.to("cpu"), **options)[0]


def demucs_library(work_input, output_dir, model_name, wanted, results, requested_device="auto"):
    try:
        import soundfile  # noqa: F401
    except Exception:
        log("[demucs-api] Installing soundfile (one-time)...")
        subprocess.run(
            [sys.executable, "-m", "pip", "install", "soundfile"],
            stdin=subprocess.DEVNULL,
            capture_output=True,
        )
        # Let the import below see the freshly installed package.
        importlib.invalidate_caches()
    import numpy as np
    import soundfile as sf
    import torch
    from demucs.apply import apply_model
    from demucs.pretrained import get_model

    log("[demucs-api] Loading model (downloads on first run)...")
    model = get_model(model_name)
    model.eval()
    device = choose_device(torch, requested_device)
    log("[device] Separating on " + describe_device(torch, device))
    progress(0.15)

    log("[demucs-api] Reading: " + os.path.basename(work_input))
    audio, rate = sf.read(work_input, dtype="float32", always_2d=True)
    audio = audio.T
    model_rate = int(model.samplerate)
    if rate != model_rate:
        log("[demucs-api] Resampling %d → %d Hz..." % (rate, model_rate))
        audio = resample(audio, rate, model_rate)
    audio = np.ascontiguousarray(audio, dtype=np.float32)

    mix = torch.from_numpy(audio)[None]
    if model.audio_channels == 1 and mix.shape[1] == 2:
        mix = mix.mean(dim=1, keepdim=True)
    elif model.audio_channels == 2 and mix.shape[1] == 1:
        mix = mix.repeat(1, 2, 1)

    progress(0.28)
    emit("stage", name="Separating audio — may take several minutes")
    progress(0.30)
    options = {"shifts": 0, "split": True, "overlap": 0.25, "progress": False}
    if accepts_argument(apply_model, "device"):
        options["device"] = device
    # Demucs 4.1 reports every segment through `callback`; 4.0 has no such
    # argument and keeps the fixed values.
    if accepts_argument(apply_model, "callback"):
        options["callback"] = ModelProgress(mix.shape[-1])
        if accepts_argument(apply_model, "callback_arg"):
            options["callback_arg"] = {"audio_length": int(mix.shape[-1])}
    separated = apply_on_device(torch, apply_model, model, mix, options, device)
    sources = separated.detach().cpu().numpy()
    progress(0.82)

    emit("stage", name="Saving stems")
    vocal_subs, drum_subs, direct = stem_sets(wanted)
    vocals_final = "vocals" in wanted
    drums_final = "drums" in wanted
    vocals_file = None
    drums_file = None
    names = list(model.sources)
    for step, name in enumerate(names):
        if name in direct:
            if name == "vocals" and vocal_subs and not vocals_final:
                path, final = os.path.join(output_dir, "_vocals_temp.wav"), False
            elif name == "drums" and drum_subs and not drums_final:
                path, final = os.path.join(output_dir, "_drums_temp.wav"), False
            else:
                path, final = stem_path(output_dir, name), True
            if final:
                write_stem(path, sources[step].T, model_rate)
            else:
                write_intermediate(path, sources[step].T, model_rate)
            if final:
                results.announce(name, path)
            if name == "vocals" and vocal_subs:
                vocals_file = path
            if name == "drums" and drum_subs:
                drums_file = path
        progress(round(0.82 + 0.10 * (step + 1) / len(names), 6))

    if "other" in wanted:
        complement = [step for step, name in enumerate(names) if name not in direct]
        if complement:
            path = stem_path(output_dir, "other")
            write_stem(path, sources[complement].sum(axis=0).T, model_rate)
            results.announce("other", path)
    progress(0.93)

    if vocal_subs and vocals_file:
        log("[vocal-split] Processing: " + ", ".join(sorted(vocal_subs)))
        split_vocals(vocals_file, vocal_subs, output_dir, results)
        if not vocals_final:
            remove_quietly(vocals_file)
    if drum_subs and drums_file:
        log("[drum-split] Processing: " + ", ".join(sorted(drum_subs)))
        split_drums(drums_file, drum_subs, output_dir, results)
        if not drums_final:
            remove_quietly(drums_file)

    progress(0.97)
    log("[demucs-api] Done: %d stem(s)" % len(results))


def resample(audio, rate, model_rate):
    """Resamples channels x frames along the time axis."""
    try:
        import resampy
    except Exception:
        resampy = None
    if resampy is not None:
        return resampy.resample(audio, rate, model_rate, axis=-1)
    import torch
    import torchaudio

    resampler = torchaudio.transforms.Resample(orig_freq=rate, new_freq=model_rate)
    return resampler(torch.from_numpy(audio)).numpy()


def demucs_command_line(work_input, output_dir, model_name, wanted, results, device="auto"):
    command = [sys.executable, "-m", "demucs", "--name", model_name, "--out", output_dir, work_input]
    if device != "auto":
        # Demucs' own command line picks the GPU by itself unless told otherwise.
        command[3:3] = ["--device", device]
    if stem_format != "wav16":
        # Its own files are 16-bit unless asked; 24-bit stems are made from its floats.
        command[3:3] = ["--float32"]
    finished = subprocess.run(
        command,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        encoding="utf-8",
        errors="replace",
    )
    stdout, stderr = finished.stdout or "", finished.stderr or ""
    for line in (stdout + "\n" + stderr).splitlines():
        if line.strip():
            log("[demucs-cli] " + line)

    if finished.returncode != 0:
        error_lines = [
            line
            for line in stderr.splitlines()
            if line.strip()
            and "Warning" not in line
            and "warn(" not in line
            and not line.startswith("  ")
            and not line.strip().startswith("/")
        ]
        if error_lines:
            raise RuntimeError("\n".join(error_lines[-8:]))
        raise RuntimeError("demucs exited %d\n%s" % (finished.returncode, stderr[-1000:]))

    base = os.path.splitext(os.path.basename(work_input))[0]
    stem_dir = os.path.join(output_dir, model_name, base)
    if not os.path.isdir(stem_dir):
        stem_dir = busiest_wav_folder(output_dir)

    vocal_subs, drum_subs, direct = stem_sets(wanted)
    vocals_final = "vocals" in wanted
    drums_final = "drums" in wanted
    vocals_file = None
    drums_file = None
    complement = []
    for file_name in sorted(os.listdir(stem_dir)):
        if not file_name.endswith(".wav"):
            continue
        name = file_name[:-4]
        source = os.path.join(stem_dir, file_name)
        if name not in direct:
            complement.append(source)
            continue
        split_only = (name == "vocals" and vocal_subs and not vocals_final) or (
            name == "drums" and drum_subs and not drums_final
        )
        if not split_only:
            results.announce(name, copy_stem(source, output_dir, name))
        if name == "vocals" and vocal_subs:
            vocals_file = source
        if name == "drums" and drum_subs:
            drums_file = source

    if "other" in wanted and complement:
        try:
            mix_files(complement, stem_path(output_dir, "other"), results)
        except Exception as error:
            log("[other-mix] " + str(error))

    # The split inputs belong to Demucs' own output folder and stay there.
    if vocal_subs and vocals_file:
        log("[vocal-split] Processing: " + ", ".join(sorted(vocal_subs)))
        split_vocals(vocals_file, vocal_subs, output_dir, results)
    if drum_subs and drums_file:
        log("[drum-split] Processing: " + ", ".join(sorted(drum_subs)))
        split_drums(drums_file, drum_subs, output_dir, results)


def busiest_wav_folder(output_dir):
    """The folder below output_dir holding the most WAV files (first met wins a tie)."""
    counts = {}
    order = []
    for folder, subfolders, files in os.walk(output_dir):
        subfolders.sort()
        for file_name in sorted(files):
            if file_name.endswith(".wav"):
                if folder not in counts:
                    counts[folder] = 0
                    order.append(folder)
                counts[folder] += 1
    if not order:
        raise RuntimeError("demucs finished but produced no output files")
    best = order[0]
    for folder in order[1:]:
        if counts[folder] > counts[best]:
            best = folder
    return best


def mix_files(paths, destination, results):
    import soundfile as sf

    total = None
    rate = None
    for path in paths:
        audio, rate = sf.read(path, dtype="float32", always_2d=True)
        if total is None:
            total = audio.copy()
        else:
            frames = min(len(total), len(audio))
            total = total[:frames] + audio[:frames]
    write_stem(destination, total, rate)
    results.announce("other", destination)


# ---------------------------------------------------------------- sub-stems


def split_vocals(vocals_file, wanted_subs, output_dir, results):
    made = 0
    try:
        import numpy as np
        import soundfile as sf

        log("[vocal-split] Mid/Side processing...")
        audio, rate = sf.read(vocals_file, dtype="float32", always_2d=True)
        if audio.shape[1] >= 2:
            left, right = audio[:, 0], audio[:, 1]
            mid = (left + right) * 0.5
            side = (left - right) * 0.5
            parts = {
                "lead_vocals": np.stack([mid, mid], axis=1),
                "bg_vocals": np.stack([side, -side], axis=1),
                "vocal_fx": np.stack([2 * side, -2 * side], axis=1),
            }
        else:
            silence = np.zeros_like(audio)
            parts = {"lead_vocals": audio, "bg_vocals": silence, "vocal_fx": silence}
        for name in VOCAL_SUBS:
            if name in wanted_subs:
                path = stem_path(output_dir, name)
                write_stem(path, parts[name], rate)
                results.announce(name, path)
                made += 1
        log("[vocal-split] Done: %d sub-stem(s)" % made)
    except Exception as error:
        log("[vocal-split] Failed: " + str(error))


def split_drums(drums_file, wanted_subs, output_dir, results):
    done = set()
    try:
        separate = find_larsnet()
        separate(drums_file, output_dir)
        for source, target in LARSNET_NAMES:
            if target not in wanted_subs or target in done:
                continue
            source_path = os.path.join(output_dir, source + ".wav")
            if not os.path.exists(source_path):
                continue
            target_path = copy_stem(source_path, output_dir, target)
            if os.path.abspath(source_path) != os.path.abspath(target_path):
                os.remove(source_path)
            results.announce(target, target_path)
            done.add(target)
        if done:
            log("[drum-split] LarsNet done: %d sub-stem(s)" % len(done))
            return
    except Exception as error:
        log("[drum-split] LarsNet unavailable (" + type(error).__name__ + "), using DSP...")
    split_drum_bands(drums_file, wanted_subs, output_dir, results)


def find_larsnet():
    import larsnet

    log("[drum-split] LarsNet found — using ML separation...")
    separate = getattr(larsnet, "separate", None)
    if separate is None:
        try:
            separate = getattr(importlib.import_module("larsnet.separator"), "separate", None)
        except ImportError:
            separate = None
    if separate is None:
        raise ImportError("Cannot locate LarsNet separate() function")
    return separate


def band_mask(freqs, low, high):
    """1 inside [low, high], raised-cosine tapers below (to low/2) and above (to 1.5 high)."""
    import numpy as np

    mask = np.zeros(len(freqs))
    mask[(freqs >= low) & (freqs <= high)] = 1.0
    lower = (freqs >= low * 0.5) & (freqs < low)
    t = (freqs[lower] - low * 0.5) / (low * 0.5)
    mask[lower] = (1.0 - np.cos(math.pi * t)) * 0.5
    top = min(high * 1.5, freqs[-1]) if len(freqs) else high
    upper = (freqs > high) & (freqs <= top)
    t = (freqs[upper] - high) / (high * 0.5)
    mask[upper] = (1.0 + np.cos(math.pi * t)) * 0.5
    return mask


def split_drum_bands(drums_file, wanted_subs, output_dir, results):
    made = 0
    try:
        import numpy as np
        import soundfile as sf

        log("[drum-split] Frequency-band DSP separation...")
        audio, rate = sf.read(drums_file, dtype="float32", always_2d=True)
        frames = len(audio)
        freqs = np.fft.rfftfreq(frames, 1.0 / rate)
        spectrum = np.fft.rfft(audio, axis=0)
        for name, low, high in DRUM_BANDS:
            if name not in wanted_subs:
                continue
            mask = band_mask(freqs, low, high)
            band = np.fft.irfft(spectrum * mask[:, None], n=frames, axis=0).astype(np.float32)
            path = stem_path(output_dir, name)
            write_stem(path, band, rate)
            results.announce(name, path)
            made += 1
        log("[drum-split] DSP done: %d sub-stem(s)" % made)
    except Exception as error:
        log("[drum-split] DSP failed: " + str(error))


# ---------------------------------------------------------------- main


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Separate a song into stems.")
    parser.add_argument("input", help="audio file to separate")
    parser.add_argument("--output", required=True, help="folder for the stem files")
    parser.add_argument("--backend", default="spleeter", help='"spleeter" or "demucs"')
    parser.add_argument("--model", default="2stems", help="Demucs model name")
    parser.add_argument("--stems", default="vocals,other", help="comma-separated stem ids")
    parser.add_argument("--device", default="auto", choices=("auto", "cpu", "cuda", "mps"),
                        help='where the model runs; "auto" takes a GPU when torch has one')
    parser.add_argument("--format", default="wav16", choices=sorted(STEM_FORMATS), help="stem file format")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(argv)
    output_dir = os.path.abspath(args.output)
    stems = args.stems.split(",")
    wanted = set(stems)
    try:
        # An output folder that cannot be made is reported like any failure.
        os.makedirs(output_dir, exist_ok=True)
        emit("start", input=args.input, vader=stems)
        global stem_format
        stem_format = choose_stem_format(args.format)
        if args.backend == "spleeter":
            results = run_spleeter(args.input, output_dir, wanted)
        elif args.backend == "demucs":
            results = run_demucs(args.input, output_dir, args.model, wanted, args.device)
        else:
            emit("error", message="Unknown backend: " + args.backend, code="BAD_BACKEND")
            return 1
        emit("complete", vader=results.items, output_dir=output_dir)
        return 0
    except Exception as error:
        emit("error", message=str(error), detail=traceback.format_exc(), code="EXCEPTION")
        return 1


def end_group_on_terminate():
    """On SIGTERM, passes it on to everything this run started, then exits.

    The application starts the script as the leader of a process group of its
    own and sends SIGTERM to that group to cancel, or to the script alone when
    the application itself ended. Either way nothing the script started (ffmpeg,
    a Demucs process) may stay behind, and the cleanup of the finally blocks
    runs: SystemExit passes the "except Exception" handlers by, and
    subprocess.run kills its child when interrupted.
    """
    if os.getpgid(0) != os.getpid():
        return  # not leading a group of our own: the group is not ours to signal

    def terminate(signum, frame):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        try:
            os.killpg(0, signal.SIGTERM)
        except OSError:
            pass
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, terminate)


if __name__ == "__main__":
    end_group_on_terminate()
    sys.exit(main())
