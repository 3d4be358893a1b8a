// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemFormat.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

/// The sub-stems derived from a written stem file: the vocals split into Mid/Side parts and
/// the drums split into overlapping frequency bands with raised-cosine edges, computed over
/// the whole drum signal at once. Each sub-stem is written atomically beside the others and
/// announced as it is done. Blocking; one thread.
namespace SubStems {

/// Called with (sub-stem id, path) as each file is in place.
using Announce = std::function<void(const std::string& id, const std::string& path)>;

/// Ids in the order they are produced.
const std::vector<std::string>& vocalIds();
const std::vector<std::string>& drumIds();

struct Band
{
    std::string id;
    double low;
    double high;
};
/// kick 20–200 Hz, snare 150–8000 Hz, toms 50–600 Hz, cymbals 5000–22050 Hz.
const std::vector<Band>& drumBands();

/// The gain of `band` at `frequency`: 1 inside [low, high], rising as a raised cosine from
/// low/2, falling as one up to 1.5·high (or the highest frequency, `top`), 0 elsewhere.
double bandGain(double frequency, double low, double high, double top);

/// lead_vocals = (mid, mid), bg_vocals = (side, −side), vocal_fx = (2·side, −2·side), with
/// mid = (L+R)/2 and side = (L−R)/2, written in `format`. Returns how many were made. Throws on
/// I/O errors.
int splitVocals(const std::string& vocalsPath, const std::set<std::string>& wanted,
    const std::string& outputDir, StemFormat format, const Announce& announce);

/// Every wanted band of the drums, written in `format`. Returns how many were made. Throws on
/// I/O errors.
int splitDrums(const std::string& drumsPath, const std::set<std::string>& wanted,
    const std::string& outputDir, StemFormat format, const Announce& announce);

} // namespace SubStems
