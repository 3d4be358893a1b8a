// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/SubStems.h"

#include "separator/StemWriter.h"
#include "separator/StopFlag.h"

#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fftw3.h>
#include <limits>
#include <memory>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>
#include <unistd.h>

namespace SubStems {
namespace {

// Frames per libsndfile read. The stereo read buffers hold twice this many floats.
constexpr sf_count_t kBlock = 65536;

// Opens an audio file for reading with libsndfile and requires exactly two channels; otherwise it
// throws.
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

// FFTW's single- and double-precision interfaces under one name.
template<typename Real> struct Fftw;

// Single-precision FFTW, used for 16-bit stems.
template<> struct Fftw<float>
{
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static void* allocate(std::size_t bytes) { return fftwf_malloc(bytes); }
    static void release(void* memory) { fftwf_free(memory); }
    static Plan forward(int n, float* in, Complex* out)
    {
        return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    static Plan inverse(int n, Complex* in, float* out)
    {
        return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    }
    static void execute(Plan plan) { fftwf_execute(plan); }
    static void destroy(Plan plan) { fftwf_destroy_plan(plan); }
};

// Double-precision FFTW, used for stems deeper than 16 bits.
template<> struct Fftw<double>
{
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static void* allocate(std::size_t bytes) { return fftw_malloc(bytes); }
    static void release(void* memory) { fftw_free(memory); }
    static Plan forward(int n, double* in, Complex* out)
    {
        return fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    static Plan inverse(int n, Complex* in, double* out)
    {
        return fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    }
    static void execute(Plan plan) { fftw_execute(plan); }
    static void destroy(Plan plan) { fftw_destroy_plan(plan); }
};

template<typename Real> struct FftwFree
{
    void operator()(Real* memory) const { Fftw<Real>::release(memory); }
};
// An FFTW-aligned array released with the free function of the same precision.
template<typename Real> using FftwBuffer = std::unique_ptr<Real[], FftwFree<Real>>;

template<typename Real> FftwBuffer<Real> allocate(std::size_t count)
{
    // At least one element is allocated, so a zero count still yields memory; a null result throws
    // std::bad_alloc.
    auto* memory = static_cast<Real*>(Fftw<Real>::allocate(sizeof(Real) * std::max<std::size_t>(count, 1)));
    if (!memory)
        throw std::bad_alloc();
    return FftwBuffer<Real>(memory);
}

// Owns a forward and an inverse plan. A null plan is skipped on destruction, so a failed planning
// still unwinds.
template<typename Real> struct Plans
{
    typename Fftw<Real>::Plan forward;
    typename Fftw<Real>::Plan inverse;
    ~Plans()
    {
        if (forward)
            Fftw<Real>::destroy(forward);
        if (inverse)
            Fftw<Real>::destroy(inverse);
    }
};

/// Samples parked on disk beside the stems: a file with no name (or unlinked at once), so
/// nothing is left behind whatever ends the program.
class SpillFile
{
public:
    // First asks for an unnamed file in `folder` (O_TMPFILE). If that is refused, it makes a named
    // one and unlinks it at once. The open descriptor keeps the data reachable until close.
    explicit SpillFile(const std::string& folder)
        : m_folder(folder)
    {
        m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            std::string name = folder + "/.drum-split.XXXXXX";
            m_fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_fd >= 0)
                ::unlink(name.c_str());
        }
        if (m_fd < 0)
            fail();
    }
    ~SpillFile() { ::close(m_fd); }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    /// `count` samples at sample index `at`.
    template<typename T> void write(const T* samples, std::uint64_t at, std::size_t count)
    {
        // transfer takes a non-const pointer for both directions; when writing it only reads from
        // it.
        transfer(const_cast<T*>(samples), at * sizeof(T), count * sizeof(T), true);
    }
    template<typename T> void read(T* samples, std::uint64_t at, std::size_t count)
    {
        transfer(samples, at * sizeof(T), count * sizeof(T), false);
    }

private:
    void transfer(void* data, std::uint64_t offset, std::size_t bytes, bool writing)
    {
        auto* cursor = static_cast<char*>(data);
        // pread and pwrite may move fewer bytes than asked, so the loop continues from where they
        // stopped. EINTR is retried. Zero bytes, such as reading past the end, is reported as EIO.
        while (bytes > 0) {
            const ssize_t done = writing ? ::pwrite(m_fd, cursor, bytes, off_t(offset))
                                         : ::pread(m_fd, cursor, bytes, off_t(offset));
            if (done < 0 && errno == EINTR)
                continue;
            if (done == 0)
                errno = EIO;
            if (done <= 0)
                fail();
            cursor += done;
            bytes -= std::size_t(done);
            offset += std::uint64_t(done);
        }
    }
    [[noreturn]] void fail() const
    {
        throw std::runtime_error(
            "Could not use a temporary file in " + m_folder + ": " + std::strerror(errno));
    }

    std::string m_folder;
    int m_fd = -1;
};

// Shared inputs for splitBands. writers[b] writes the band bands[b]. `wide` selects double
// precision and float spilling instead of 16-bit samples.
struct BandJob
{
    Reader& reader;
    const std::string& drumsPath;
    std::size_t n;
    double rate;
    const std::vector<const Band*>& bands;
    std::vector<std::unique_ptr<StemWriter>>& writers;
    bool wide;
};

// Two whole-signal buffers, each transformed in place: one channel's samples that become its
// spectrum, and one band's spectrum that becomes its samples. The left channel's bands wait on
// disk, not in memory, until the right one is done: as the 16-bit samples a 16-bit file stores,
// else as floats, which hold every 24-bit step.
template<typename Real> void splitBands(const BandJob& job, SpillFile& left)
{
    using Complex = typename Fftw<Real>::Complex;
    const std::size_t n = job.n;
    // A real transform of n samples has n / 2 + 1 bins; n = 8 gives 5.
    const std::size_t bins = n / 2 + 1;
    // Frequencies exactly as an rfftfreq of n samples at this rate lists them.
    const double step = 1.0 / (double(n) * (1.0 / job.rate));
    const double highest = double(bins - 1) * step;

    // 2 * bins reals hold `bins` complex values and at least n reals. That lets the forward
    // transform read the samples and write the spectrum in the same buffer.
    auto spectrum = allocate<Real>(2 * bins);
    auto band = allocate<Real>(2 * bins);
    auto* spectrumBins = reinterpret_cast<Complex*>(spectrum.get());
    auto* bandBins = reinterpret_cast<Complex*>(band.get());
    // Plans are made with FFTW_ESTIMATE, which does not overwrite the arrays, so they can be
    // planned before the samples are loaded.
    const Plans<Real> plans {Fftw<Real>::forward(int(n), spectrum.get(), spectrumBins),
        Fftw<Real>::inverse(int(n), bandBins, band.get())};
    if (!plans.forward || !plans.inverse)
        throw std::bad_alloc();

    // FFTW's inverse is unnormalised: forward then inverse multiplies by n, so each sample is
    // scaled back by 1 / n.
    const Real scale = Real(1.0 / double(n));
    std::vector<float> block(std::size_t(kBlock) * 2);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(kBlock));
    std::vector<std::int16_t> interleaved(std::size_t(kBlock) * 2);
    std::vector<float> samplesWide(job.wide ? std::size_t(kBlock) : 0);
    std::vector<float> interleavedWide(job.wide ? std::size_t(kBlock) * 2 : 0);
    // The file is read once per channel. Left-channel bands are parked on disk, then paired with
    // the right channel's bands and written.
    for (int channel = 0; channel < 2; ++channel) {
        sf_seek(job.reader.file, 0, SEEK_SET);
        std::size_t at = 0;
        // Reads until n frames are in the buffer; a read that returns nothing first throws.
        while (at < n) {
            const sf_count_t got = sf_readf_float(job.reader.file, block.data(), kBlock);
            if (got <= 0)
                throw std::runtime_error("Could not read " + job.drumsPath);
            for (sf_count_t i = 0; i < got && at < n; ++i)
                spectrum[at++] = Real(block[std::size_t(2 * i + channel)]);
        }
        StopFlag::check();
        Fftw<Real>::execute(plans.forward);
        for (std::size_t b = 0; b < job.bands.size(); ++b) {
            const Band& range = *job.bands[b];
            // The fade above a band reaches zero at 1.5 × high, capped at the highest bin. For
            // cymbals at 44100 Hz, min(33075, 22050) gives 22050.
            const double top = std::min(range.high * 1.5, highest);
            for (std::size_t k = 0; k < bins; ++k) {
                const double gain = bandGain(double(k) * step, range.low, range.high, top);
                bandBins[k][0] = Real(spectrumBins[k][0] * gain);
                bandBins[k][1] = Real(spectrumBins[k][1] * gain);
            }
            Fftw<Real>::execute(plans.inverse);
            StopFlag::check();
            // Each band's left channel takes n samples in the spill file, band b starting at
            // sample b * n. With n = 1000, band 2 starts at sample 2000, which is byte 4000 as
            // int16 or 8000 as float.
            const std::uint64_t parked = std::uint64_t(b) * n;
            for (std::size_t from = 0; from < n; from += std::size_t(kBlock)) {
                const std::size_t count = std::min(n - from, std::size_t(kBlock));
                const Real* signal = band.get() + from;
                if (channel == 0 && job.wide) {
                    for (std::size_t i = 0; i < count; ++i)
                        samplesWide[i] = float(signal[i] * scale);
                    left.write(samplesWide.data(), parked + from, count);
                } else if (channel == 0) {
                    for (std::size_t i = 0; i < count; ++i)
                        samples[i] = StemWriter::quantize(float(signal[i] * scale));
                    left.write(samples.data(), parked + from, count);
                } else if (job.wide) {
                    left.read(samplesWide.data(), parked + from, count);
                    for (std::size_t i = 0; i < count; ++i) {
                        interleavedWide[2 * i] = samplesWide[i];
                        interleavedWide[2 * i + 1] = float(signal[i] * scale);
                    }
                    // Interleaved left/right pairs, so the writer's stereo frames are `count`.
                    job.writers[b]->write(interleavedWide.data(), std::int64_t(count));
                } else {
                    left.read(samples.data(), parked + from, count);
                    for (std::size_t i = 0; i < count; ++i) {
                        interleaved[2 * i] = samples[i];
                        interleaved[2 * i + 1] = StemWriter::quantize(float(signal[i] * scale));
                    }
                    job.writers[b]->writeSamples(interleaved.data(), std::int64_t(count));
                }
            }
        }
    }
}

} // namespace

// The order matters: splitVocals treats index 0 as mid, 1 as side and 2 as doubled side.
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

// Gain 1 inside [low, high]. It rises along a half cosine from low / 2 to low, and falls along a
// half cosine from high toward 1.5 × high, cut to 0 beyond `top`.
double bandGain(double frequency, double low, double high, double top)
{
    if (frequency >= low && frequency <= high)
        return 1.0;
    if (frequency >= low * 0.5 && frequency < low) {
        // For low = 150, a frequency of 112.5 gives t = 0.5 and gain 0.5.
        const double t = (frequency - low * 0.5) / (low * 0.5);
        return (1.0 - std::cos(std::numbers::pi * t)) * 0.5;
    }
    if (frequency > high && frequency <= top) {
        // For high = 200, a frequency of 250 gives t = 0.5 and gain 0.5. When `top` is capped
        // below 1.5 × high, the gain drops to 0 past top without reaching 0 smoothly.
        const double t = (frequency - high) / (high * 0.5);
        return (1.0 + std::cos(std::numbers::pi * t)) * 0.5;
    }
    return 0.0;
}

// Writes only the wanted vocal parts, each from the stereo vocals as mid or side signals. Files
// are committed only after the whole input is read; returns how many parts were written.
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
                // With L = 0.6 and R = 0.2: mid is 0.4 and side is 0.2. lead_vocals gets (0.4,
                // 0.4), bg_vocals gets (0.2, -0.2) and vocal_fx gets (0.4, -0.4).
                const float value = part == 0 ? mid : part == 1 ? side : 2.0f * side;
                out[std::size_t(2 * i)] = value;
                out[std::size_t(2 * i + 1)] = part == 0 ? mid : -value;
            }
            writers[part]->write(out.data(), frames);
        }
        // A stop between blocks throws before any commit, so the uncommitted writers are
        // destroyed.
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

// Splits the drums into the wanted frequency bands with one whole-signal transform per channel,
// then commits and announces each band. Wanted ids that are not drum bands are ignored.
int splitDrums(const std::string& drumsPath, const std::set<std::string>& wanted,
    const std::string& outputDir, StemFormat format, const Announce& announce)
{
    Reader reader(drumsPath);
    const std::int64_t frames = reader.info.frames;
    if (frames <= 0)
        throw std::runtime_error("the drums are empty");
    // The transform length is passed to FFTW as an int, so longer input is refused.
    if (frames > std::numeric_limits<int>::max())
        throw std::runtime_error("the drums are too long to split");
    const double rate = reader.info.samplerate;

    std::vector<const Band*> bands;
    for (const Band& band : drumBands()) {
        if (wanted.count(band.id))
            bands.push_back(&band);
    }
    // The spill file sits in the output folder, beside the stems it feeds.
    SpillFile left(outputDir);
    std::vector<std::unique_ptr<StemWriter>> writers;
    const std::string extension = StemFormats::fileExtension(format).toStdString();
    for (const Band* band : bands)
        writers.push_back(
            std::make_unique<StemWriter>(outputDir + "/" + band->id + extension, 2, int(rate), format));

    // A 16-bit file's steps are far coarser than single precision's rounding over the whole
    // transform, which halves the memory (about 1.3 GB for an hour); 24-bit files keep double.
    const BandJob job {
        reader, drumsPath, std::size_t(frames), rate, bands, writers, StemFormats::bitDepth(format) > 16};
    if (job.wide)
        splitBands<double>(job, left);
    else
        splitBands<float>(job, left);
    // Commits happen only after both channels of every band are written; a throw before this point
    // leaves every writer uncommitted.
    for (std::size_t b = 0; b < bands.size(); ++b) {
        writers[b]->commit();
        announce(bands[b]->id, writers[b]->path());
    }
    return int(bands.size());
}

} // namespace SubStems
