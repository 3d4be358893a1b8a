// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/SubStems.h"

#include "separator/StemWriter.h"
#include "separator/StopFlag.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <fftw3.h>
#include <memory>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>

namespace SubStems {
namespace {

constexpr sf_count_t kBlock = 65536;

struct Reader
{
    explicit Reader(const std::string& path)
    {
        file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file)
            throw std::runtime_error("Could not read " + path + ": " + sf_strerror(nullptr));
        if (info.channels != 2)
            throw std::runtime_error(path + " is not stereo");
    }
    ~Reader() { sf_close(file); }
    SF_INFO info {};
    SNDFILE* file = nullptr;
};

struct FftwFree
{
    void operator()(void* p) const { fftw_free(p); }
};
template<typename T> using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template<typename T> FftwBuffer<T> allocate(std::size_t count)
{
    auto* memory = static_cast<T*>(fftw_malloc(sizeof(T) * std::max<std::size_t>(count, 1)));
    if (!memory)
        throw std::bad_alloc();
    return FftwBuffer<T>(memory);
}

} // namespace

const std::vector<std::string>& vocalIds()
{
    static const std::vector<std::string> ids {"lead_vocals", "bg_vocals", "vocal_fx"};
    return ids;
}

const std::vector<std::string>& drumIds()
{
    static const std::vector<std::string> ids {"kick", "snare", "toms", "cymbals"};
    return ids;
}

const std::vector<Band>& drumBands()
{
    // The bands overlap on purpose: a snare has body below the toms' top.
    static const std::vector<Band> bands {
        {"kick", 20.0, 200.0},
        {"snare", 150.0, 8000.0},
        {"toms", 50.0, 600.0},
        {"cymbals", 5000.0, 22050.0},
    };
    return bands;
}

double bandGain(double frequency, double low, double high, double top)
{
    if (frequency >= low && frequency <= high)
        return 1.0;
    if (frequency >= low * 0.5 && frequency < low) {
        const double t = (frequency - low * 0.5) / (low * 0.5);
        return (1.0 - std::cos(std::numbers::pi * t)) * 0.5;
    }
    if (frequency > high && frequency <= top) {
        const double t = (frequency - high) / (high * 0.5);
        return (1.0 + std::cos(std::numbers::pi * t)) * 0.5;
    }
    return 0.0;
}

int splitVocals(const std::string& vocalsPath, const std::set<std::string>& wanted,
    const std::string& outputDir, StemFormat format, const Announce& announce)
{
    Reader reader(vocalsPath);
    std::vector<std::unique_ptr<StemWriter>> writers(vocalIds().size());
    for (std::size_t part = 0; part < writers.size(); ++part) {
        if (wanted.count(vocalIds()[part]))
            writers[part] = std::make_unique<StemWriter>(
                outputDir + "/" + vocalIds()[part] + StemFormats::fileExtension(format).toStdString(), 2,
                reader.info.samplerate, format);
    }
    std::vector<float> in(std::size_t(kBlock) * 2);
    std::vector<float> out(std::size_t(kBlock) * 2);
    while (true) {
        const sf_count_t frames = sf_readf_float(reader.file, in.data(), kBlock);
        if (frames <= 0)
            break;
        for (std::size_t part = 0; part < writers.size(); ++part) {
            if (!writers[part])
                continue;
            for (sf_count_t i = 0; i < frames; ++i) {
                const float left = in[std::size_t(2 * i)];
                const float right = in[std::size_t(2 * i + 1)];
                const float mid = (left + right) * 0.5f;
                const float side = (left - right) * 0.5f;
                const float value = part == 0 ? mid : part == 1 ? side : 2.0f * side;
                out[std::size_t(2 * i)] = value;
                out[std::size_t(2 * i + 1)] = part == 0 ? mid : -value;
            }
            writers[part]->write(out.data(), frames);
        }
        StopFlag::check();
    }
    int made = 0;
    for (std::size_t part = 0; part < writers.size(); ++part) {
        if (!writers[part])
            continue;
        writers[part]->commit();
        announce(vocalIds()[part], writers[part]->path());
        ++made;
    }
    return made;
}

int splitDrums(const std::string& drumsPath, const std::set<std::string>& wanted,
    const std::string& outputDir, StemFormat format, const Announce& announce)
{
    Reader reader(drumsPath);
    const std::int64_t frames = reader.info.frames;
    if (frames <= 0)
        throw std::runtime_error("the drums are empty");
    const std::size_t n = std::size_t(frames);
    const std::size_t bins = n / 2 + 1;
    const double rate = reader.info.samplerate;

    std::vector<const Band*> bands;
    for (const Band& band : drumBands()) {
        if (wanted.count(band.id))
            bands.push_back(&band);
    }
    // Frequencies exactly as an rfftfreq of n samples at this rate lists them.
    const double step = 1.0 / (double(n) * (1.0 / rate));
    const double highest = double(bins - 1) * step;

    auto real = allocate<double>(n);
    auto spectrum = allocate<fftw_complex>(bins);
    auto work = allocate<fftw_complex>(bins);
    fftw_plan forward = fftw_plan_dft_r2c_1d(int(n), real.get(), spectrum.get(), FFTW_ESTIMATE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d(int(n), work.get(), real.get(), FFTW_ESTIMATE);
    struct Plans
    {
        fftw_plan a, b;
        ~Plans()
        {
            fftw_destroy_plan(a);
            fftw_destroy_plan(b);
        }
    } plans {forward, inverse};

    // The left channel's bands wait until the right one is done: as the 16-bit samples a 16-bit
    // file stores, else as floats, which hold every 24-bit step.
    const bool wide = StemFormats::bitDepth(format) > 16;
    std::vector<std::vector<std::int16_t>> left(wide ? 0 : bands.size(), std::vector<std::int16_t>(n));
    std::vector<std::vector<float>> leftWide(wide ? bands.size() : 0, std::vector<float>(n));
    std::vector<std::unique_ptr<StemWriter>> writers;
    const std::string extension = StemFormats::fileExtension(format).toStdString();
    for (const Band* band : bands)
        writers.push_back(
            std::make_unique<StemWriter>(outputDir + "/" + band->id + extension, 2, int(rate), format));

    std::vector<float> block(std::size_t(kBlock) * 2);
    std::vector<std::int16_t> interleaved;
    std::vector<float> interleavedWide;
    for (int channel = 0; channel < 2; ++channel) {
        sf_seek(reader.file, 0, SEEK_SET);
        std::size_t at = 0;
        while (at < n) {
            const sf_count_t got = sf_readf_float(reader.file, block.data(), kBlock);
            if (got <= 0)
                throw std::runtime_error("Could not read " + drumsPath);
            for (sf_count_t i = 0; i < got && at < n; ++i)
                real[at++] = double(block[std::size_t(2 * i + channel)]);
        }
        StopFlag::check();
        fftw_execute(forward);
        for (std::size_t b = 0; b < bands.size(); ++b) {
            const double top = std::min(bands[b]->high * 1.5, highest);
            for (std::size_t k = 0; k < bins; ++k) {
                const double gain = bandGain(double(k) * step, bands[b]->low, bands[b]->high, top);
                work[k][0] = spectrum[k][0] * gain;
                work[k][1] = spectrum[k][1] * gain;
            }
            fftw_execute(inverse);
            StopFlag::check();
            const double scale = 1.0 / double(n);
            if (channel == 0 && wide) {
                for (std::size_t i = 0; i < n; ++i)
                    leftWide[b][i] = float(real[i] * scale);
                continue;
            }
            if (channel == 0) {
                for (std::size_t i = 0; i < n; ++i)
                    left[b][i] = StemWriter::quantize(float(real[i] * scale));
                continue;
            }
            if (wide) {
                for (std::size_t from = 0; from < n; from += std::size_t(kBlock)) {
                    const std::size_t count = std::min(n - from, std::size_t(kBlock));
                    interleavedWide.resize(count * 2);
                    for (std::size_t i = 0; i < count; ++i) {
                        interleavedWide[2 * i] = leftWide[b][from + i];
                        interleavedWide[2 * i + 1] = float(real[from + i] * scale);
                    }
                    writers[b]->write(interleavedWide.data(), std::int64_t(count));
                }
                std::vector<float>().swap(leftWide[b]);
                continue;
            }
            for (std::size_t from = 0; from < n; from += std::size_t(kBlock)) {
                const std::size_t count = std::min(n - from, std::size_t(kBlock));
                interleaved.resize(count * 2);
                for (std::size_t i = 0; i < count; ++i) {
                    interleaved[2 * i] = left[b][from + i];
                    interleaved[2 * i + 1] = StemWriter::quantize(float(real[from + i] * scale));
                }
                writers[b]->writeSamples(interleaved.data(), std::int64_t(count));
            }
            std::vector<std::int16_t>().swap(left[b]);
        }
    }
    for (std::size_t b = 0; b < bands.size(); ++b) {
        writers[b]->commit();
        announce(bands[b]->id, writers[b]->path());
    }
    return int(bands.size());
}

} // namespace SubStems
