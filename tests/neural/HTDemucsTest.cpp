// SPDX-License-Identifier: GPL-3.0-or-later
#include "NeuralFixtures.h"

#include "neural/io/Checkpoint.h"
#include "neural/demucs/HTDemucsModel.h"

#include <gtest/gtest.h>

namespace vela::neural::test {
namespace {

TEST(HTDemucsTest, OneSegmentEqualsTheReference)
{
    for (const char* name : {"small4.th", "small4_f32.th"}) {
        SCOPED_TRACE(name);
        // The checkpoint is read and then turned into a model directly, without ModelBag or the
        // config-driven loader.
        auto model = HTDemucsModel::fromCheckpoint(Checkpoint::read(fixture(name)));
        const int64_t frames = model->segmentLength();
        // One segment is 0.25 s at 44100 Hz, which is 11025 frames.
        ASSERT_EQ(frames, 11025);
        const std::vector<float> mix = readFloats(fixture("mix.f32"));
        // mix.f32 holds interleaved stereo, so its first frames x 2 floats are viewed as [frames,
        // 2], transposed to [2, frames] and given a batch dimension; contiguous() copies the
        // transposed view into the layout the model expects.
        const torch::Tensor input
            = torch::from_blob(const_cast<float*>(mix.data()), {frames, 2}).t().unsqueeze(0).contiguous();
        const torch::Tensor out = model->forward(input).contiguous();
        ASSERT_EQ(out.sizes(), (std::vector<int64_t> {1, 4, 2, frames}));
        const std::vector<float> ref = readFloats(fixture("small4_forward.f32"));
        ASSERT_EQ(static_cast<int64_t>(ref.size()), 4 * 2 * frames);
        for (int64_t s = 0; s < 4; ++s)
            EXPECT_GE(
                sdr(ref.data() + s * 2 * frames, out.data_ptr<float>() + s * 2 * frames, 2 * frames), 60.0)
                << "source " << s;
    }
}

} // namespace
} // namespace vela::neural::test
