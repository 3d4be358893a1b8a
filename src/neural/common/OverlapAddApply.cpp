// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/OverlapAddApply.h"

#include "neural/common/ComputeThreads.h"
#include "neural/common/Deinterleave.h"
#include "neural/common/RunAtOnce.h"
#include "neural/common/SegmentSplit.h"

#include <ATen/Parallel.h>
#include <c10/core/InferenceMode.h>
#include <torch/torch.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vela::neural {

namespace {

// Chunk layout over the song padded by reflection at both ends; positions are padded frames unless
// called song frames.
struct Geometry
{
    int64_t total = 0; // song frames
    int64_t chunk = 0;
    int64_t step = 0;
    int64_t pad = 0; // reflected frames added at each end
    int64_t padded = 0; // total + 2 * pad
    int64_t fade = 0;
    int64_t count = 0; // chunks
    bool reflect = true; // a chunk running past the end is completed by reflection when mostly song

    Geometry(const OverlapAddOptions& o, int64_t totalFrames)
        : total(totalFrames)
        , chunk(o.chunkSize)
    {
        if (o.chunkSize < 10 || o.numOverlap < 1 || o.numOverlap > o.chunkSize)
            throw std::invalid_argument(
                "OverlapAddApply needs a chunk of 10 frames or more and 1 <= numOverlap <= chunk");
        if (totalFrames < 0)
            throw std::invalid_argument("OverlapAddApply needs a length of zero frames or more");
        // Chunk 100, numOverlap 4: step 25, border 75; a song of 1000 frames gets 75 frames of
        // padding at each end, 1150 in all, split into ceil(1150 / 25) = 46 chunks, with fade 10.
        step = chunk / o.numOverlap;
        const int64_t border = chunk - step;
        reflect = o.fadeAndReflect;
        // Padding needs reflection on, a song longer than twice the border and overlapping chunks;
        // numOverlap 1 gives border 0 and no pad.
        pad = reflect && total > 2 * border && border > 0 ? border : 0;
        padded = total + 2 * pad;
        fade = o.fadeAndReflect ? chunk / 10 : 0;
        count = (padded + step - 1) / step;
    }

    int64_t start(int64_t k) const { return k * step; }
    // The last chunks may be shorter than chunk, cut at the padded end.
    int64_t length(int64_t k) const { return std::min(chunk, padded - start(k)); }
    // Song frame shown at padded frame j: reflected about the first and last frame.
    int64_t songFrame(int64_t j) const
    {
        const int64_t s = j - pad;
        // With pad 75 and total 1000, padded frame 70 maps to song frame 5 and padded frame 1080
        // (song frame 1005) to 993.
        return s < 0 ? -s : (s >= total ? 2 * (total - 1) - s : s);
    }
    // Song frames that must have arrived before chunk k can run.
    int64_t needed(int64_t k) const
    {
        // A chunk covering the last song frame or beyond needs the whole song, since its reflected
        // tail mirrors the end; one starting in the front pad needs frames up to pad − start, the
        // farthest one it mirrors.
        const int64_t end = start(k) + length(k);
        if (end > pad + total - 1)
            return total;
        return std::max(end - pad, start(k) < pad ? pad - start(k) + 1 : 0);
    }
    // The first song frame chunk k or a later one reads.
    int64_t firstRead(int64_t k) const
    {
        // Past the last chunk nothing more is read; otherwise the chunk's first song frame,
        // clamped at 0 for the front pad and capped at total − 1 − pad, the lowest frame the
        // reflected tail reads.
        if (k >= count)
            return total;
        return std::max<int64_t>(0, std::min(start(k) - pad, total - 1 - pad));
    }
};

} // namespace

class OverlapAddApply::Impl
{
public:
    Impl(Forward forward, const OverlapAddOptions& options, int64_t total, Sink sink,
        SegmentCallback onSegment)
        : m_forward(std::move(forward))
        , m_g(options, total)
        , m_channels(options.channels)
        , m_sources(options.sources)
        , m_sink(std::move(sink))
        , m_onSegment(std::move(onSegment))
    {
        if (!m_forward || m_channels < 1 || m_sources < 1)
            throw std::invalid_argument("OverlapAddApply needs a model, channels and sources");
        // The same fades as the reference builds them (linspace), so weights match bit for bit.
        torch::Tensor window = torch::ones({m_g.chunk});
        // For chunk 100 the fade is 10 frames: rising 0 to 1 over frames 0..9 and falling 1 to 0
        // over 90..99.
        if (m_g.fade > 0) {
            window.slice(0, m_g.chunk - m_g.fade).copy_(torch::linspace(1, 0, m_g.fade));
            window.slice(0, 0, m_g.fade).copy_(torch::linspace(0, 1, m_g.fade));
        }
        m_window.assign(window.data_ptr<float>(), window.data_ptr<float>() + m_g.chunk);
        m_input.resize(m_channels);
        m_acc.resize(m_sources * m_channels);
        m_out.resize(m_sources * m_channels);
        m_outPointers.resize(m_sources * m_channels);
        m_split = SegmentSplit(at::get_num_threads(), m_g.count);
    }

    bool push(const float* interleaved, int64_t frames)
    {
        if (m_stopped)
            return false;
        // A negative count or more frames than announced throws before any input is stored.
        if (frames < 0 || frames > m_g.total - m_pushed)
            throw std::logic_error("OverlapAddApply received more frames than announced");
        appendDeinterleaved(m_input, interleaved, frames);
        m_pushed += frames;
        // False only once onSegment has asked to stop; every later call then returns false at
        // once.
        return pump();
    }

    bool finish()
    {
        if (m_stopped)
            return false;
        if (m_pushed != m_g.total)
            throw std::logic_error("OverlapAddApply finished before all announced frames were pushed");
        return pump();
    }

private:
    // Runs every chunk whose input is complete, delivering finished frames after each. With more
    // threads than one chunk uses well, several chunks run at once (see SegmentSplit); their
    // results are added in chunk order, so the output is the same.
    bool pump()
    {
        c10::InferenceMode inference;
        for (;;) {
            // Counts up to width consecutive chunks, from m_next, whose input has fully arrived.
            const int width = m_split.width();
            int64_t ready = 0;
            while (ready < width && m_next + ready < m_g.count && m_pushed >= m_g.needed(m_next + ready))
                ++ready;
            // No chunk can run yet: wait for more input.
            if (ready == 0)
                return true;
            if (ready < width && m_next + ready < m_g.count)
                return true; // more input completes the rest of the batch
            std::vector<torch::Tensor> parts;
            std::vector<std::function<torch::Tensor()>> runs;
            for (int64_t j = 0; j < ready; ++j)
                parts.push_back(chunkInput(m_next + j));
            // Each run captures its part by reference; parts is complete before this loop, so the
            // references stay valid while runAtOnce runs.
            for (const torch::Tensor& part : parts)
                runs.push_back([this, &part] { return m_forward(part).contiguous(); });
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<torch::Tensor> outputs = runAtOnce(runs, m_split.threads());
            m_split.record(static_cast<int>(ready),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            for (torch::Tensor& out : outputs) {
                accumulate(m_next, out);
                // Each output is released once added, so only the ones not yet accumulated stay
                // alive.
                out = torch::Tensor();
                ++m_next;
                deliver();
                // Delivery happens before the callback, so frames from a chunk are handed out even
                // when the callback then stops.
                if (m_onSegment && !m_onSegment(m_next, m_g.count)) {
                    m_stopped = true;
                    return false;
                }
            }
        }
    }

    // The song frames chunk k reads, completed to a whole chunk.
    torch::Tensor chunkInput(int64_t k) const
    {
        const int64_t n = m_g.chunk;
        const int64_t start = m_g.start(k);
        const int64_t len = m_g.length(k);
        // Starts from zeros, so a short chunk that is not reflected ends in silence.
        torch::Tensor part = torch::zeros({1, m_channels, n});
        // For each channel, copies len frames through songFrame, offset by m_inputBase as earlier
        // frames were dropped; with len 60 of chunk 100, the reflection then fills frames 60..99
        // from 58 down to 19.
        for (int64_t c = 0; c < m_channels; ++c) {
            float* dst = part[0][c].data_ptr<float>();
            const std::vector<float>& in = m_input[c];
            for (int64_t i = 0; i < len; ++i)
                dst[i] = in[m_g.songFrame(start + i) - m_inputBase];
            // A chunk mostly of song is completed by reflection, one mostly past the end by zeros.
            if (m_g.reflect && len < n && len > n / 2)
                for (int64_t i = len; i < n; ++i)
                    dst[i] = dst[2 * (len - 1) - i];
        }
        return part;
    }

    void accumulate(int64_t k, const torch::Tensor& out)
    {
        const int64_t n = m_g.chunk;
        const int64_t start = m_g.start(k);
        const int64_t len = m_g.length(k);
        // The model must return [1, sources, channels, chunk] in float32; anything else throws
        // before the accumulators change.
        if (out.dim() != 4 || out.size(0) != 1 || out.size(1) != m_sources || out.size(2) != m_channels
            || out.size(3) != n || out.scalar_type() != torch::kFloat)
            throw std::logic_error("OverlapAddApply: the model's output does not fit its chunk");

        // A copy, so the flattened ends of the first and last chunk leave the shared window as it
        // is; without them the outermost frames would have weight 0 and come out silent.
        std::vector<float> window = m_window;
        if (k == 0)
            std::fill(window.begin(), window.begin() + m_g.fade, 1.0f);
        if (k == m_g.count - 1)
            std::fill(window.end() - m_g.fade, window.end(), 1.0f);

        // Grows every accumulator and the weights to cover this chunk; new frames start at 0.
        const int64_t need = start + len - m_accBase;
        for (auto& a : m_acc)
            if (static_cast<int64_t>(a.size()) < need)
                a.resize(need, 0.0f);
        if (static_cast<int64_t>(m_weight.size()) < need)
            m_weight.resize(need, 0.0f);
        const int64_t at = start - m_accBase;
        const float* o = out.data_ptr<float>();
        for (int64_t sc = 0; sc < m_sources * m_channels; ++sc) {
            float* dst = m_acc[sc].data() + at;
            const float* src = o + sc * n;
            for (int64_t i = 0; i < len; ++i)
                dst[i] += src[i] * window[i];
        }
        // The summed window weights divide the sums at delivery, so overlapping chunks average.
        for (int64_t i = 0; i < len; ++i)
            m_weight[at + i] += window[i];
    }

    // Hands out the song frames no later chunk touches, then forgets them.
    void deliver()
    {
        // Frames before the next chunk's start receive no more additions; after the last chunk
        // everything up to the padded end is final.
        const int64_t finalEnd = m_next < m_g.count ? m_g.start(m_next) : m_g.padded;
        // Converts to song frames and leaves out the back padding: with pad 75 and the next chunk
        // at padded frame 200, song frames up to 125 are final.
        const int64_t songEnd = std::min(finalEnd - m_g.pad, m_g.total);
        const int64_t frames = songEnd - m_emitted;
        if (frames > 0) {
            const int64_t from = m_emitted + m_g.pad - m_accBase;
            for (int64_t sc = 0; sc < m_sources * m_channels; ++sc) {
                auto& out = m_out[sc];
                out.resize(frames);
                const float* a = m_acc[sc].data() + from;
                const float* w = m_weight.data() + from;
                // Frames no chunk weighted (0 / 0) come out silent, as the reference's nan_to_num.
                for (int64_t f = 0; f < frames; ++f)
                    out[f] = w[f] != 0.0f ? a[f] / w[f] : 0.0f;
                m_outPointers[sc] = out.data();
            }
            m_emitted = songEnd;
            if (m_sink)
                m_sink(m_outPointers.data(), frames);
        }
        // Final frames are dropped from the accumulators, bounded by their size when no chunk has
        // reached that far.
        const int64_t drop = std::min<int64_t>(finalEnd - m_accBase, static_cast<int64_t>(m_weight.size()));
        if (drop > 0) {
            for (auto& a : m_acc)
                a.erase(a.begin(), a.begin() + drop);
            m_weight.erase(m_weight.begin(), m_weight.begin() + drop);
        }
        m_accBase = std::max(m_accBase, finalEnd);
        // Keeps input from the first frame any later chunk reads, but never past what has arrived.
        const int64_t keepFrom = std::min(m_g.firstRead(m_next), m_pushed);
        if (keepFrom > m_inputBase) {
            for (auto& in : m_input)
                in.erase(in.begin(), in.begin() + (keepFrom - m_inputBase));
            m_inputBase = keepFrom;
        }
    }

    Forward m_forward;
    Geometry m_g;
    int64_t m_channels;
    int64_t m_sources;
    Sink m_sink;
    SegmentCallback m_onSegment;
    std::vector<float> m_window;
    std::vector<std::vector<float>> m_input; // per channel, song frames from m_inputBase
    int64_t m_inputBase = 0;
    int64_t m_pushed = 0;
    int64_t m_next = 0; // next chunk
    std::vector<std::vector<float>> m_acc; // sources * channels, weighted sums from m_accBase
    // Summed window weights per padded frame, aligned with m_acc.
    std::vector<float> m_weight;
    int64_t m_accBase = 0; // padded frame of m_acc[*][0]
    int64_t m_emitted = 0; // song frames delivered
    bool m_stopped = false;
    SegmentSplit m_split;
    // One delivery's frames per source and channel; refilled on each delivery, with m_outPointers
    // pointing into them.
    std::vector<std::vector<float>> m_out;
    std::vector<const float*> m_outPointers;
};

OverlapAddApply::OverlapAddApply(Forward forward, const OverlapAddOptions& options, int64_t totalFrames,
    Sink sink, SegmentCallback onSegment)
    : m_impl(std::make_unique<Impl>(
        std::move(forward), options, totalFrames, std::move(sink), std::move(onSegment)))
{
}

OverlapAddApply::~OverlapAddApply() = default;

bool OverlapAddApply::push(const float* interleaved, int64_t frames)
{
    return m_impl->push(interleaved, frames);
}

bool OverlapAddApply::finish()
{
    return m_impl->finish();
}

// Builds a Geometry alone, so it validates the options the same way and throws on the same bad
// input.
int64_t OverlapAddApply::chunkCount(const OverlapAddOptions& options, int64_t totalFrames)
{
    return Geometry(options, totalFrames).count;
}

} // namespace vela::neural
