// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/StreamingApply.h"

#include "neural/common/ComputeThreads.h"
#include "neural/common/Deinterleave.h"
#include "neural/common/RunAtOnce.h"
#include "neural/common/SegmentSplit.h"
#include "neural/demucs/HTDemucsModel.h"
#include "neural/demucs/ModelBag.h"

#include <ATen/Parallel.h>
#include <c10/core/InferenceMode.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vela::neural {

namespace {

// One model's pass over the song: its segments, their cross-fade weights and the running sums
// of weighted output and of weights for the frames not yet delivered.
struct Pass
{
    std::shared_ptr<HTDemucsModel> model;
    std::vector<float> sourceWeights;
    int64_t segment = 0; // frames per segment
    int64_t stride = 0; // frames between segment starts
    int64_t next = 0; // index of the next segment to compute
    int64_t count = 0; // segments in all
    int64_t finalEnd = 0; // frames before this are complete for this model
    std::vector<float> transition;
    int64_t accBase = 0; // song frame of acc[*][0]
    std::vector<std::vector<float>> acc; // sources * channels, weighted output
    std::vector<float> accWeight; // summed transition weights

    int64_t offset(int64_t k) const { return k * stride; }
};

} // namespace

class StreamingApply::Impl
{
public:
    Impl(std::shared_ptr<const ModelBag> bag, int64_t total, Sink sink, SegmentCallback onSegment,
        double overlap)
        : m_bag(std::move(bag))
        , m_total(total)
        , m_sink(std::move(sink))
        , m_onSegment(std::move(onSegment))
    {
        if (!m_bag)
            throw std::invalid_argument("StreamingApply needs a model");
        if (total < 0)
            throw std::invalid_argument("StreamingApply needs a length of zero frames or more");
        if (!(overlap >= 0 && overlap < 1))
            throw std::invalid_argument("StreamingApply needs an overlap in [0, 1)");
        m_channels = m_bag->audioChannels();
        m_sources = static_cast<int64_t>(m_bag->sources().size());
        m_input.resize(m_channels);
        for (const auto& member : m_bag->members()) {
            Pass p;
            p.model = member.model;
            p.sourceWeights = member.weights;
            p.segment = member.model->segmentLength();
            p.stride = std::max<int64_t>(
                1, static_cast<int64_t>((1.0 - overlap) * static_cast<double>(p.segment)));
            p.count = (total + p.stride - 1) / p.stride;
            // Rises 1…n then falls n'…1 across the segment, normalised by its peak.
            const int64_t half = p.segment / 2;
            const auto peak = static_cast<float>(std::max(half, p.segment - half));
            p.transition.resize(p.segment);
            for (int64_t i = 0; i < p.segment; ++i)
                p.transition[i] = static_cast<float>(i < half ? i + 1 : p.segment - i) / peak;
            p.acc.resize(m_sources * m_channels);
            m_segmentsTotal += p.count;
            m_passes.push_back(std::move(p));
        }
        for (int64_t k = 0; k < m_sources; ++k) {
            double t = 0;
            for (const auto& p : m_passes)
                t += p.sourceWeights[k];
            m_totals.push_back(t);
        }
        m_out.resize(m_sources * m_channels);
        m_outPointers.resize(m_sources * m_channels);
        m_split = SegmentSplit(at::get_num_threads(), m_segmentsTotal);
    }

    bool push(const float* interleaved, int64_t frames)
    {
        if (m_stopped)
            return false;
        if (frames < 0 || frames > m_total - m_pushed)
            throw std::logic_error("StreamingApply received more frames than announced");
        appendDeinterleaved(m_input, interleaved, frames);
        m_pushed += frames;
        return pump();
    }

    bool finish()
    {
        if (m_stopped)
            return false;
        if (m_pushed != m_total)
            throw std::logic_error("StreamingApply finished before all announced frames were pushed");
        return pump();
    }

private:
    // Runs every segment whose input is complete, delivering finished frames after each. With
    // more threads than one segment uses well, several segments run at once (see SegmentSplit);
    // their results are added in the order one at a time would add them, so the output is the same.
    bool pump()
    {
        c10::InferenceMode inference;
        for (;;) {
            const std::vector<Job> jobs = gather(m_split.width());
            if (jobs.empty())
                return true;
            if (static_cast<int>(jobs.size()) < m_split.width() && m_pushed < m_total)
                return true; // more input completes the rest of the batch
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<torch::Tensor> outputs = compute(jobs);
            m_split.record(static_cast<int>(jobs.size()),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            for (size_t j = 0; j < jobs.size(); ++j) {
                accumulate(m_passes[jobs[j].pass], outputs[j]);
                outputs[j] = torch::Tensor();
                ++m_segmentsDone;
                deliver();
                if (m_onSegment && !m_onSegment(m_segmentsDone, m_segmentsTotal)) {
                    m_stopped = true;
                    return false;
                }
            }
        }
    }

    struct Job
    {
        size_t pass;
        torch::Tensor mix;
    };

    // Up to `width` segments whose input is complete, in the order one at a time would take them:
    // sweeps over the passes, one segment of each per sweep.
    std::vector<Job> gather(int width)
    {
        std::vector<Job> jobs;
        std::vector<int64_t> next;
        for (const auto& p : m_passes)
            next.push_back(p.next);
        for (bool added = true; added && static_cast<int>(jobs.size()) < width;) {
            added = false;
            for (size_t i = 0; i < m_passes.size() && static_cast<int>(jobs.size()) < width; ++i) {
                const Pass& p = m_passes[i];
                if (next[i] >= p.count || !ready(p, next[i]))
                    continue;
                jobs.push_back({i, input(window(p, next[i]))});
                ++next[i];
                added = true;
            }
        }
        return jobs;
    }

    std::vector<torch::Tensor> compute(const std::vector<Job>& jobs)
    {
        std::vector<std::function<torch::Tensor()>> runs;
        for (const Job& job : jobs)
            runs.push_back([&] { return m_passes[job.pass].model->forward(job.mix).contiguous(); });
        return runAtOnce(runs, m_split.threads());
    }

    // A segment shorter than the model's (the song's end) is centred in a full-length window
    // of the song, zeros beyond its ends, and the output cut back to it.
    struct Window
    {
        int64_t offset, length, start, valid;
    };

    Window window(const Pass& p, int64_t k) const
    {
        Window w;
        w.offset = p.offset(k);
        w.length = std::min(p.segment, m_total - w.offset);
        w.valid = p.model->options().use_train_segment ? p.segment : w.length;
        w.start = w.offset - (w.valid - w.length) / 2;
        return w;
    }

    bool ready(const Pass& p, int64_t k) const
    {
        const Window w = window(p, k);
        return m_pushed >= std::min(m_total, w.start + w.valid);
    }

    torch::Tensor input(const Window& w) const
    {
        torch::Tensor mix = torch::zeros({1, m_channels, w.valid});
        const int64_t from = std::max<int64_t>(0, w.start);
        const int64_t to = std::min(m_total, w.start + w.valid);
        for (int64_t c = 0; c < m_channels; ++c)
            std::copy(m_input[c].begin() + (from - m_inputBase), m_input[c].begin() + (to - m_inputBase),
                mix[0][c].data_ptr<float>() + (from - w.start));
        return mix;
    }

    void accumulate(Pass& p, const torch::Tensor& out)
    {
        const Window w = window(p, p.next);
        const int64_t trim = (w.valid - w.length) / 2;
        const int64_t end = w.offset + w.length;
        const int64_t need = end - p.accBase;
        for (auto& a : p.acc)
            if (static_cast<int64_t>(a.size()) < need)
                a.resize(need, 0.0f);
        if (static_cast<int64_t>(p.accWeight.size()) < need)
            p.accWeight.resize(need, 0.0f);
        const float* outData = out.data_ptr<float>();
        const int64_t at = w.offset - p.accBase;
        for (int64_t sc = 0; sc < m_sources * m_channels; ++sc) {
            const float* src = outData + sc * w.valid + trim;
            float* dst = p.acc[sc].data() + at;
            for (int64_t j = 0; j < w.length; ++j)
                dst[j] += p.transition[j] * src[j];
        }
        for (int64_t j = 0; j < w.length; ++j)
            p.accWeight[at + j] += p.transition[j];

        ++p.next;
        // No later segment starts before the next offset, so everything before it is complete.
        p.finalEnd = p.next >= p.count ? m_total : std::min(m_total, p.offset(p.next));
    }

    void deliver()
    {
        int64_t frontier = m_total;
        for (const auto& p : m_passes)
            frontier = std::min(frontier, p.finalEnd);
        const int64_t frames = frontier - m_emitted;
        if (frames > 0) {
            for (int64_t k = 0; k < m_sources; ++k)
                for (int64_t c = 0; c < m_channels; ++c) {
                    auto& out = m_out[k * m_channels + c];
                    out.assign(frames, 0.0f);
                    for (const auto& p : m_passes) {
                        const float* a = p.acc[k * m_channels + c].data() + (m_emitted - p.accBase);
                        const float* wsum = p.accWeight.data() + (m_emitted - p.accBase);
                        const float weight = p.sourceWeights[k];
                        for (int64_t f = 0; f < frames; ++f)
                            out[f] += a[f] / wsum[f] * weight;
                    }
                    const auto total = static_cast<float>(m_totals[k]);
                    for (int64_t f = 0; f < frames; ++f)
                        out[f] /= total;
                    m_outPointers[k * m_channels + c] = out.data();
                }
            m_emitted = frontier;
            if (m_sink)
                m_sink(m_outPointers.data(), frames);
        }
        // Forget what was delivered, and input that no later segment reaches back to.
        for (auto& p : m_passes) {
            const int64_t drop = m_emitted - p.accBase;
            if (drop > 0) {
                for (auto& a : p.acc)
                    a.erase(a.begin(), a.begin() + std::min<int64_t>(drop, static_cast<int64_t>(a.size())));
                p.accWeight.erase(p.accWeight.begin(),
                    p.accWeight.begin() + std::min<int64_t>(drop, static_cast<int64_t>(p.accWeight.size())));
                p.accBase = m_emitted;
            }
        }
        int64_t keepFrom = m_pushed;
        for (const auto& p : m_passes)
            if (p.next < p.count)
                keepFrom = std::min(keepFrom, window(p, p.next).start);
        keepFrom = std::max(keepFrom, m_inputBase);
        if (keepFrom > m_inputBase) {
            for (auto& in : m_input)
                in.erase(in.begin(), in.begin() + (keepFrom - m_inputBase));
            m_inputBase = keepFrom;
        }
    }

    std::shared_ptr<const ModelBag> m_bag;
    int64_t m_total;
    Sink m_sink;
    SegmentCallback m_onSegment;
    int64_t m_channels = 0;
    int64_t m_sources = 0;
    std::vector<Pass> m_passes;
    std::vector<double> m_totals;
    std::vector<std::vector<float>> m_input; // per channel, song frames from m_inputBase
    int64_t m_inputBase = 0;
    int64_t m_pushed = 0;
    int64_t m_emitted = 0;
    int64_t m_segmentsDone = 0;
    int64_t m_segmentsTotal = 0;
    bool m_stopped = false;
    SegmentSplit m_split;
    std::vector<std::vector<float>> m_out;
    std::vector<const float*> m_outPointers;
};

StreamingApply::StreamingApply(std::shared_ptr<const ModelBag> model, int64_t totalFrames, Sink sink,
    SegmentCallback onSegment, double overlap)
    : m_impl(
        std::make_unique<Impl>(std::move(model), totalFrames, std::move(sink), std::move(onSegment), overlap))
{
}

StreamingApply::~StreamingApply() = default;

bool StreamingApply::push(const float* interleaved, int64_t frames)
{
    return m_impl->push(interleaved, frames);
}

bool StreamingApply::finish()
{
    return m_impl->finish();
}

} // namespace vela::neural
