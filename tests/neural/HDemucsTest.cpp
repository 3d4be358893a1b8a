// SPDX-License-Identifier: GPL-3.0-or-later
// The Demucs v3 hybrid (hdemucs) against outputs of the reference code with random weights
// (tools/make_hdemucs_fixtures.py): a narrow model with the published DrumSep model's options.
#include "ChunkedApplyCheck.h"

#include "neural/ModelLoader.h"
#include "neural/hdemucs/HDemucsModel.h"
#include "neural/io/CheckpointError.h"

namespace vela::neural::test {
namespace {

// Half precision bare, and float32 wrapped under "state".
const char* const kCheckpoints[] = {"hdemucs_small.th", "hdemucs_small_f32.th"};

// Every checkpoint is paired with the same hdemucs_small.yaml; `family` is passed on as given, and
// an empty one leaves the family to be found from the config.
std::shared_ptr<const SeparationModel> load(
    const std::string& checkpoint, const std::string& family = "hdemucs")
{
    return loadModel({{fixture(checkpoint)}, {}, fixture("hdemucs_small.yaml"), family});
}

// The first `frames` frames of the common test input (planar stereo).
std::vector<float> mixHead(int64_t frames)
{
    // The mix file is planar: all frames of channel 0, then all of channel 1, each `total` frames
    // long.
    const std::vector<float> mix = readFloats(fixture("msst_mix.f32"));
    const auto total = static_cast<int64_t>(mix.size()) / 2;
    // Takes the first `frames` of channel 0 and then the first `frames` of channel 1, giving a
    // shorter planar mix; `frames` must not exceed `total`.
    std::vector<float> out(mix.begin(), mix.begin() + frames);
    out.insert(out.end(), mix.begin() + total, mix.begin() + total + frames);
    return out;
}

TEST(HDemucsTest, BareForwardEqualsTheReference)
{
    // A length no multiple of the hop, shorter than the chunk.
    constexpr int64_t kFrames = 3333;
    std::vector<float> mix = mixHead(kFrames);
    // from_blob does not copy, so `mix` must outlive `input`; this is why `mix` is a local that is
    // not const.
    const torch::Tensor input = torch::from_blob(mix.data(), {1, 2, kFrames});
    const std::vector<float> ref = readFloats(fixture("hdemucs_small_forward.f32"));
    for (const char* checkpoint : kCheckpoints) {
        SCOPED_TRACE(checkpoint);
        const auto model = load(checkpoint);
        // The cast throws std::bad_cast if the loader returned anything but an HDemucsModel, so
        // the test fails instead of comparing the wrong model.
        const torch::Tensor out
            = dynamic_cast<const hdemucs::HDemucsModel&>(*model).forward(input).contiguous();
        ASSERT_EQ(out.sizes(), (std::vector<int64_t> {1, 4, 2, kFrames}));
        ASSERT_EQ(static_cast<int64_t>(ref.size()), 4 * 2 * kFrames);
        // The output is laid out source by source, each source being 2 * kFrames values (both
        // channels), and each block is compared with the same block of the reference.
        for (int64_t s = 0; s < 4; ++s)
            EXPECT_GE(
                sdr(ref.data() + s * 2 * kFrames, out.data_ptr<float>() + s * 2 * kFrames, 2 * kFrames), 60.0)
                << "source " << s;
    }
}

TEST(HDemucsTest, StreamedApplyEqualsTheReferenceDemix)
{
    // Six chunk starts with the last chunk mostly past the end, and a song shorter than a chunk.
    for (const char* checkpoint : kCheckpoints) {
        SCOPED_TRACE(checkpoint);
        const auto model = load(checkpoint);
        // 6001 frames gives the six chunk starts noted above; msst_short.f32 is the song shorter
        // than a chunk.
        expectApplyMatches(*model, mixHead(6001), "hdemucs_small_mix_apply.f32");
        expectApplyMatches(*model, "msst_short.f32", "hdemucs_small_short_apply.f32");
    }
}

TEST(HDemucsTest, FamilySourcesAndGeometryComeFromTheConfig)
{
    // The family is left empty so the loader has to read it from the config's `model:` field.
    const auto model = load(kCheckpoints[0], ""); // recognised by `model: hdemucs`
    ASSERT_NE(dynamic_cast<const hdemucs::HDemucsModel*>(model.get()), nullptr);
    EXPECT_EQ(model->sources(), (std::vector<std::string> {"kick", "snare", "cymbals", "toms"}));
    EXPECT_EQ(model->sampleRate(), 4000);
    // The config's samplerate of 4000 times its segment of 1 gives 4000 frames per chunk.
    EXPECT_EQ(model->chunkFrames(), 4000); // samplerate x segment
    EXPECT_EQ(model->audioChannels(), 2);
}

TEST(HDemucsTest, FilesThatDoNotFitAreRefusedNamingTheFieldOrWeight)
{
    const std::string base = readBytes(fixture("hdemucs_small.yaml"));
    // Each edit writes a copy of the base config with one piece of text replaced, saved under a
    // name that starts with "hdemucs_", which the "heads" case expects to find in its message.
    const auto edited = [&](const std::string& name, const std::string& from, const std::string& to) {
        return writeEditedConfig(base, "hdemucs_" + name, from, to);
    };
    const std::string checkpoint = fixture("hdemucs_small.th");
    struct Case
    {
        std::string checkpoint, config, message;
    };
    // Most cases change one config field; the last two pass no config at all, and a file that is
    // not a checkpoint, whose message must name that file.
    const Case cases[] = {
        {checkpoint, edited("cac", "cac: true", "cac: false"),
            "hdemucs.cac is false, which the built-in separator does not support"},
        {checkpoint, edited("hybrid", "hybrid: true", "hybrid: false"), "hdemucs.hybrid is false"},
        {checkpoint, edited("multi", "multi_freqs: []", "multi_freqs: [0.5]"),
            "hdemucs.multi_freqs splits the bands"},
        {checkpoint, edited("unknown", "  rescale: 0.1\n", "  rescale: 0.1\n  t_layers: 5\n"),
            "hdemucs.t_layers is a setting the built-in separator does not support"},
        {checkpoint, edited("model", "model: hdemucs", "model: htdemucs"), "model is htdemucs, not hdemucs"},
        {checkpoint, edited("nfft", "nfft: 64", "nfft: 96"), "hdemucs.nfft is not a power of two"},
        {checkpoint, edited("segment", "segment: 1", "segment: 600"), "training.segment is 600"},
        {checkpoint, edited("mono", "channels: 2", "channels: 3"), "training.channels is 3"},
        {checkpoint, edited("width", "channels: 8", "channels: 16"),
            "has the model weight freq_emb.embedding.weight of shape [8, 8] where [8, 16] is expected"},
        {checkpoint, edited("heads", "channels: 8", "channels: 12"),
            "hdemucs_heads.yaml: the model's settings do not fit together (local attention channels must "
            "split evenly into heads)"},
        {checkpoint, edited("stems", "- toms\n", "- toms\n  - ride\n"),
            "decoder.2.conv_tr.weight of shape [8, 16, 8, 1] where [8, 20, 8, 1] is expected"},
        {checkpoint, edited("lstm", "dconv_lstm: 1", "dconv_lstm: 2"),
            "lacks the model weight encoder.1.dconv.layers.0.3.content.weight"},
        {checkpoint, "", "needs its YAML config (--model-config)"},
        {fixture("msst_short.f32"), fixture("hdemucs_small.yaml"), "msst_short.f32"},
    };
    // Only a CheckpointError counts as a refusal; a load that succeeds is reported through
    // ADD_FAILURE, and any other exception escapes and fails the test.
    for (const Case& c : cases) {
        try {
            loadModel({{c.checkpoint}, {}, c.config, "hdemucs"});
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const CheckpointError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace vela::neural::test
