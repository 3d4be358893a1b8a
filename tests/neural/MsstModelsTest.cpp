// SPDX-License-Identifier: GPL-3.0-or-later
// TFC-TDF v3 (mdx23c) and SCNet against outputs of the reference code with random weights
// (tools/make_msst_fixtures.py).
#include "ChunkedApplyCheck.h"

#include "neural/ModelLoader.h"
#include "neural/io/CheckpointError.h"
#include "neural/mdx23c/MDX23CModel.h"
#include "neural/mdx23c/NormAct.h"
#include "neural/scnet/SCNetModel.h"

#include <fstream>

namespace vela::neural::test {
namespace {

// One checkpoint and config pair; `reference` is the prefix that "_forward.f32", "_mix_apply.f32"
// and "_short_apply.f32" are added to.
struct ModelCase
{
    const char* family;
    const char* checkpoint;
    const char* config;
    const char* reference; // prefix of the reference outputs
    bool applied; // the fixtures hold whole-song outputs too
};

// Later tests pick entries by index: 0 is the half-precision mdx23c, 2 the batch-norm mdx23c,
// which has no whole-song outputs, and 3 the first SCNet.
const ModelCase kModels[] = {
    {"mdx23c", "mdx23c_small.ckpt", "mdx23c_small.yaml", "mdx23c_small", true}, // half precision
    {"mdx23c", "mdx23c_small_f32.ckpt", "mdx23c_small.yaml", "mdx23c_small", true}, // wrapped float32
    {"mdx23c", "mdx23c_batchnorm.ckpt", "mdx23c_batchnorm.yaml", "mdx23c_batchnorm", false},
    {"scnet", "scnet_small.ckpt", "scnet_small.yaml", "scnet_small", true},
    {"scnet", "scnet_small_authors.th", "scnet_small.yaml", "scnet_small", true}, // best_state, module.
};

std::shared_ptr<const SeparationModel> load(const ModelCase& c)
{
    return loadModel({{fixture(c.checkpoint)}, {}, fixture(c.config), c.family});
}

// Anything that is not an MDX23CModel is cast as an SCNetModel; a model of a third kind makes that
// cast throw std::bad_cast.
torch::Tensor forwardOf(const SeparationModel& model, const torch::Tensor& chunk)
{
    if (auto m = dynamic_cast<const mdx23c::MDX23CModel*>(&model))
        return m->forward(chunk);
    return dynamic_cast<const scnet::SCNetModel&>(model).forward(chunk);
}

TEST(MsstModelsTest, OneChunkEqualsTheReference)
{
    const std::vector<float> mix = readFloats(fixture("msst_mix.f32"));
    const int64_t mixFrames = static_cast<int64_t>(mix.size()) / 2;
    for (const ModelCase& c : kModels) {
        SCOPED_TRACE(c.checkpoint);
        const auto model = load(c);
        const int64_t frames = model->chunkFrames();
        // The planar mix is viewed as [1, 2, mixFrames] and cut to the first chunk of each
        // channel, so the mix must be at least one chunk long.
        const torch::Tensor input = torch::from_blob(const_cast<float*>(mix.data()), {1, 2, mixFrames})
                                        .narrow(2, 0, frames)
                                        .contiguous();
        const torch::Tensor out = forwardOf(*model, input).contiguous();
        const auto sources = static_cast<int64_t>(model->sources().size());
        // Each source's block in the output is 2 * frames values, channel 0 then channel 1, and is
        // compared with the same block of the reference.
        ASSERT_EQ(out.sizes(), (std::vector<int64_t> {1, sources, 2, frames}));
        const std::vector<float> ref = readFloats(fixture(std::string(c.reference) + "_forward.f32"));
        ASSERT_EQ(static_cast<int64_t>(ref.size()), sources * 2 * frames);
        for (int64_t s = 0; s < sources; ++s)
            EXPECT_GE(
                sdr(ref.data() + s * 2 * frames, out.data_ptr<float>() + s * 2 * frames, 2 * frames), 60.0)
                << "source " << s;
    }
}

TEST(MsstModelsTest, StreamedApplyEqualsTheReferenceDemix)
{
    // A song of several chunks that is no multiple of the hop, and one shorter than a chunk.
    for (const ModelCase& c : kModels) {
        // Only cases with whole-song reference outputs are streamed; the batch-norm case has just
        // its one-chunk forward.
        if (!c.applied)
            continue;
        SCOPED_TRACE(c.checkpoint);
        const auto model = load(c);
        expectApplyMatches(*model, "msst_mix.f32", std::string(c.reference) + "_mix_apply.f32");
        expectApplyMatches(*model, "msst_short.f32", std::string(c.reference) + "_short_apply.f32");
    }
}

TEST(MsstModelsTest, SourcesAndGeometryComeFromTheConfig)
{
    const auto drums = load(kModels[0]);
    EXPECT_EQ(drums->sources(), (std::vector<std::string> {"kick", "snare", "toms"}));
    // The mdx23c_small config has a chunk_size of 1920.
    EXPECT_EQ(drums->chunkFrames(), 1920);
    EXPECT_EQ(drums->sampleRate(), 44100);
    // That config names one target instrument, so the model has a single source.
    EXPECT_EQ(load(kModels[2])->sources(), std::vector<std::string> {"snare"}); // target_instrument
    EXPECT_EQ(load(kModels[3])->sources(), (std::vector<std::string> {"drums", "bass", "other", "vocals"}));
    // bfloat16 where it was measured accurate: SCNet, not MDX23C.
    EXPECT_FALSE(drums->bfloat16Accurate());
    EXPECT_TRUE(load(kModels[3])->bfloat16Accurate());
}

TEST(MsstModelsTest, FilesThatDoNotFitAreRefusedNamingTheFieldOrWeight)
{
    const auto edited
        = [&](const char* base, const std::string& name, const std::string& from, const std::string& to) {
              // The base config is read anew for each case, and only the copy is edited, under the
              // given name.
              return writeEditedConfig(readBytes(fixture(base)), name, from, to);
          };
    const auto mdx = [&](const std::string& name, const std::string& from, const std::string& to) {
        return edited("mdx23c_small.yaml", name, from, to);
    };
    const auto scn = [&](const std::string& name, const std::string& from, const std::string& to) {
        return edited("scnet_small.yaml", name, from, to);
    };
    struct Case
    {
        std::string family, checkpoint, config, message;
    };
    // Each case loads with the named family, so a config edit cannot switch the loader to another
    // model type.
    const std::string mdxCkpt = fixture("mdx23c_small.ckpt");
    const std::string scnCkpt = fixture("scnet_small.ckpt");
    // Most cases edit one field of the config; two pair a checkpoint with the other mdx23c config
    // so the weight shapes clash, one gives no config, and the last loads a file that is not a
    // checkpoint, whose message must name it.
    const Case cases[] = {
        {"mdx23c", mdxCkpt, mdx("mono", "num_channels: 2", "num_channels: 1"),
            "audio.num_channels is 1, which the built-in separator does not support"},
        {"mdx23c", mdxCkpt, mdx("hop", "chunk_size: 1920", "chunk_size: 1900"),
            "audio.chunk_size is not a multiple of audio.hop_length"},
        {"mdx23c", mdxCkpt, mdx("frames", "chunk_size: 1920", "chunk_size: 2048"),
            "audio.chunk_size gives a frame count that the model's scales do not divide"},
        {"mdx23c", mdxCkpt, mdx("dimf", "dim_f: 128", "dim_f: 100"),
            "audio.dim_f is not a multiple of the model's sub-bands and scales"},
        {"mdx23c", mdxCkpt, mdx("act", "act: gelu", "act: swish"), "model.act is swish"},
        {"mdx23c", mdxCkpt, mdx("norm", "norm: InstanceNorm", "norm: GroupNormX"),
            "model.norm is GroupNormX"},
        {"mdx23c", mdxCkpt, mdx("width", "num_channels: 8", "num_channels: 9"),
            "has the model weight first_conv.weight of shape [8, 8, 1, 1] where [9, 8, 1, 1] is expected"},
        {"mdx23c", mdxCkpt, mdx("stems", "- toms\n", "- toms\n  - hh\n"),
            "final_conv.2.weight of shape [24, 8, 1, 1] where [32, 8, 1, 1] is expected"},
        {"mdx23c", mdxCkpt, mdx("overlap", "num_overlap: 4", "num_overlap: 0"), "inference.num_overlap is 0"},
        {"mdx23c", fixture("mdx23c_batchnorm.ckpt"), fixture("mdx23c_small.yaml"),
            "has the model weight final_conv.2.weight of shape [8, 8, 1, 1] where [24, 8, 1, 1] is expected"},
        {"mdx23c", fixture("mdx23c_small.ckpt"), fixture("mdx23c_batchnorm.yaml"),
            "has the model weight final_conv.2.weight of shape [24, 8, 1, 1] where [8, 8, 1, 1] is expected"},
        {"mdx23c", mdxCkpt, "", "needs its YAML config (--model-config)"},
        {"mdx23c", fixture("msst_mix.f32"), fixture("mdx23c_small.yaml"), "msst_mix.f32"},
        {"scnet", scnCkpt, scn("unknown", "  expand: 1\n", "  expand: 1\n  use_mamba: true\n"),
            "model.use_mamba is a setting the built-in separator does not support"},
        {"scnet", scnCkpt, scn("odd", "num_dplayer: 4", "num_dplayer: 3"), "model.num_dplayer is odd"},
        {"scnet", scnCkpt, scn("bands", "- 0.403", "- 0.5"), "model.band_SR does not add up to 1"},
        {"scnet", scnCkpt, scn("kernel", "band_kernel:\n  - 3\n  - 4", "band_kernel:\n  - 3\n  - 5"),
            "model.band_kernel does not fit model.band_stride"},
        {"scnet", scnCkpt, scn("dims", "dims:\n  - 4", "dims:\n  - 6"),
            "model.dims does not start with twice"},
        {"scnet", scnCkpt, scn("names", "  - vocals\n  target", "  target"),
            "training.instruments does not name one stem per model source"},
        {"scnet", scnCkpt, scn("depth", "conv_depths:\n  - 3", "conv_depths:\n  - 2"),
            "has the unexpected model weight encoder.0.conv_modules.0.layers.2."},
    };
    // As in HDemucsTest, only a CheckpointError counts as a refusal, and a load that succeeds is
    // reported through ADD_FAILURE.
    for (const Case& c : cases) {
        try {
            loadModel({{c.checkpoint}, {}, c.config, c.family});
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const CheckpointError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
// The TFC-TDF steps run with their activations in place: same result as running the sequence as
// it stands, and the caller's tensor untouched also where the norm step is an identity.
TEST(MsstModelsTest, InPlaceActivationsLeaveTheInputAndTheResultAsTheyWere)
{
    torch::manual_seed(7);
    for (const char* norm : {"InstanceNorm", "BatchNorm", "GroupNorm2", "none"})
        for (const char* act : {"gelu", "relu", "elu0.5"}) {
            // The same build is repeated for every norm and activation: norm, activation, a 3x3
            // convolution that keeps the size, then the activation again.
            torch::nn::Sequential seq;
            mdx23c::appendNorm(seq, norm, 4);
            mdx23c::appendAct(seq, act);
            seq->push_back(torch::nn::Conv2d(torch::nn::Conv2dOptions(4, 4, 3).padding(1).bias(false)));
            mdx23c::appendAct(seq, act);
            // eval() sets the model to inference mode, so the batch-norm case uses its stored
            // statistics and both runs see the same norm.
            seq->eval();
            const torch::Tensor input = torch::randn({1, 4, 6, 8});
            // The copy is taken before either run so that any change runMsstSequence makes to
            // `input` would show.
            const torch::Tensor before = input.clone();
            const torch::Tensor expected = seq->forward(input);
            // The plain Sequential forward above is the expected result; runSequence must match it
            // within 1e-6 without changing `input`.
            const torch::Tensor got = mdx23c::runSequence(seq, input);
            EXPECT_TRUE(torch::equal(input, before)) << norm << ", " << act;
            EXPECT_TRUE(torch::allclose(got, expected, 1e-6, 1e-6)) << norm << ", " << act;
        }
}

} // namespace vela::neural::test
