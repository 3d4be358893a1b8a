# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the separation script's own sub-stem rules on a stem file, for comparison.

usage: script_substems.py SCRIPT_DIR vocals|drums STEM_FILE OUTPUT_DIR ID,... [FORMAT]
"""
import os
import sys

sys.path.insert(0, sys.argv[1])
import separate  # noqa: E402

kind, stem, output, ids = sys.argv[2], sys.argv[3], sys.argv[4], set(sys.argv[5].split(","))
if len(sys.argv) > 6:
    separate.stem_format = sys.argv[6]
results = separate.Results()
if kind == "vocals":
    separate.split_vocals(stem, ids, output, results)
else:
    separate.split_drum_bands(stem, ids, output, results)
sys.stderr.write(",".join(item["name"] for item in results.items) + "\n")
sys.exit(0 if len(results) else 1)
